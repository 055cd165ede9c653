/*
 * Turns one argument list into an oculant-controls command. value and preview print one JSON line,
 * watch prints a line per change through AwakeControlWatch, set only reports that the application
 * must act, and help prints the usage text. Output goes through printLine, which counts a short
 * write or failed flush as failure, so a panel that has gone away ends the command with status 1.
 */
#include "controls/ControlsCommand.h"

#include "controls/AwakeControl.h"
#include "controls/AwakeControlWatch.h"
#include "controls/SetAwakeControlIntent.h"

#include <fmt/format.h>

#include <exception>

namespace oculant {

namespace {

// Writes and flushes at once so a reader of watch sees each line as it happens; a short write or a
// flush error gives false.
bool printLine(std::FILE* out, const AwakeControlValue& value) {
    const std::string line = AwakeControl::line(value) + "\n";
    return std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0;
}

// Unknown or malformed command lines, such as set with no value or value with an extra argument,
// end here with status 2.
int usageError(std::FILE* err) {
    const std::string text = "oculant-controls: unknown command\n" + ControlsCommand::usageText();
    std::fwrite(text.data(), 1, text.size(), err);
    return ControlsCommand::usage;
}

} // namespace

const std::string& ControlsCommand::usageText() {
    static const std::string text = fmt::format(
        "{}\n"
        "{}\n"
        "\n"
        "usage: oculant-controls value|preview|watch|set on|off|help\n"
        "  value        the current value: {{\"awake\":B,\"paused\":B,\"text\":\"On|Paused|Off\"}}\n"
        "  preview      the value shown before one is known\n"
        "  watch        one line at start and one whenever the value changes, until SIGTERM or SIGINT\n"
        "  set on|off   the toggle's action; only Oculant itself carries it out\n"
        "  help         this text\n",
        AwakeControl::displayName, AwakeControl::description);
    return text;
}

int ControlsCommand::run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                         const AwakeControlSources& sources) {
    if (arguments.size() == 1 && arguments[0] == "value")
        return printLine(out, AwakeControlValueProvider(sources).currentValue()) ? success : failure;
    if (arguments.size() == 1 && arguments[0] == "preview")
        return printLine(out, AwakeControlValueProvider::previewValue) ? success : failure;
    if (arguments.size() == 1 && arguments[0] == "watch") {
        try {
            return AwakeControlWatch(sources).run(
                [out](const AwakeControlValue& value) { return printLine(out, value); });
        } catch (const std::exception& error) {
            std::fprintf(err, "oculant-controls: %s\n", error.what());
            return failure;
        }
    }
    // perform always throws, so set returns failure whether or not the message was printed; the
    // status never says the toggle changed.
    if (arguments.size() == 2 && arguments[0] == "set" && (arguments[1] == "on" || arguments[1] == "off")) {
        try {
            SetAwakeControlIntent{arguments[1] == "on"}.perform();
        } catch (const ControlIntentError& error) {
            std::fprintf(err, "oculant-controls: %s\n", error.what());
        }
        return failure;
    }
    if (arguments.size() == 1 && arguments[0] == "help") {
        const auto& text = usageText();
        return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 ? success
                                                                                                      : failure;
    }
    return usageError(err);
}

} // namespace oculant
