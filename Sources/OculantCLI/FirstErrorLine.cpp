/*
 * Collects standard error piece by piece. `take` splits the bytes on line feeds into `m_current`,
 * which never grows past `maximumBytes`. `endLine` judges each finished line, and `finish` judges
 * a last line that has no line feed. `line` reports the first application error, or else the first
 * other line that is not blank.
 */
#include "OculantCLI/FirstErrorLine.h"

#include "OculantCore/Processes/OculantApplication.h"
#include "OculantPlatform/Foundation/Log.h"

namespace oculant {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The application's log line's level and message: "com.tarnquill.oculant[App] error: text".
struct LogLine {
    bool error;
    std::string_view message;
};

// The subsystem must be followed at once by '[', and "] " must follow somewhere after it. Any
// level other than "error: " or "info: " gives nothing, so "…[App] warning: x" is judged as an
// ordinary line.
std::optional<LogLine> logLine(std::string_view line) {
    if (!line.starts_with(Log::subsystem) || line.substr(Log::subsystem.size()).rfind('[', 0) != 0)
        return std::nullopt;
    const auto close = line.find("] ", Log::subsystem.size());
    if (close == std::string_view::npos)
        return std::nullopt;
    const auto rest = line.substr(close + 2);
    for (const auto& [level, error] : {std::pair<std::string_view, bool>{"error: ", true}, {"info: ", false}})
        if (rest.starts_with(level))
            return LogLine{error, rest.substr(level.size())};
    return std::nullopt;
}

// A line cut inside a UTF-8 sequence loses the sequence's first bytes.
void dropPartialCharacter(std::string& line) {
    // Steps back over up to four trailing continuation bytes to the lead byte. Example: a line
    // ending E2 82 needs 3 bytes but holds 2, so both are dropped.
    std::size_t start = line.size();
    while (start > 0 && line.size() - start < 4 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(line[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (line.size() - (start - 1) < length)
        line.resize(start - 1);
}

} // namespace

void FirstErrorLine::take(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto piece = bytes.substr(0, end);
        // Only the room that is left is appended. Example: with 1000 bytes held and a 100-byte
        // piece, 24 bytes are kept, and later pieces add nothing.
        if (m_current.size() + piece.size() > maximumBytes) {
            m_current.append(piece.substr(0, maximumBytes - m_current.size()));
            m_currentCut = true;
        } else {
            m_current.append(piece);
        }
        if (end == std::string_view::npos)
            return;
        endLine();
        bytes.remove_prefix(end + 1);
    }
}

void FirstErrorLine::finish() {
    if (!m_current.empty())
        endLine();
}

void FirstErrorLine::endLine() {
    std::string line = std::move(m_current);
    // A moved-from string is valid but unspecified, so clearing it guarantees the next line starts
    // empty.
    m_current.clear();
    if (m_currentCut)
        dropPartialCharacter(line);
    m_currentCut = false;
    // Once an application error is held, it is never replaced.
    if (m_applicationError)
        return;
    if (const auto logged = logLine(line)) {
        // Info lines, and error lines with a blank message, are used up here and never become the
        // first other line.
        if (logged->error && !trimmed(logged->message).empty())
            m_applicationError = std::string(trimmed(logged->message));
        return;
    }
    if (line.starts_with(OculantApplication::startFailure)) {
        m_applicationError = std::string(trimmed(line));
        return;
    }
    if (!m_firstOther && !trimmed(line).empty())
        m_firstOther = std::string(trimmed(line));
}

std::optional<std::string> FirstErrorLine::line() const {
    return m_applicationError ? m_applicationError : m_firstOther;
}

} // namespace oculant
