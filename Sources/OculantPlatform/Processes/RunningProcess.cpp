#include "OculantPlatform/Processes/RunningProcess.h"

#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace oculant {

namespace {

constexpr std::size_t procFileLimit = 4096;

std::string procPath(std::int32_t pid, std::string_view file) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

std::optional<std::string> readProcFile(std::int32_t pid, std::string_view file) {
    if (pid <= 0)
        return std::nullopt;
    try {
        return readBoundedFile(procPath(pid, file), procFileLimit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, one per maximal
// ill-formed subpart.
std::string validUTF8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead < 0x80) {
            text.push_back(bytes[i++]);
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        std::size_t valid = length == 0 ? 0 : 1;
        while (valid > 0 && valid < length && i + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            if (next < (valid == 1 ? low : 0x80) || next > (valid == 1 ? high : 0xBF))
                break;
            ++valid;
        }
        if (length > 0 && valid == length) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text.append(replacement);
            i += std::max<std::size_t>(valid, 1);
        }
    }
    return text;
}

} // namespace

std::optional<std::uint64_t> RunningProcess::startTimeFromStat(std::string_view stat) {
    // "pid (comm) state ppid ...": the command name may hold blanks and parentheses, so the
    // fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    std::vector<std::string_view> fields;
    while (!rest.empty() && fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20)
        return std::nullopt;
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return std::nullopt;
    std::uint64_t value = 0;
    const auto text = fields[19];
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> RunningProcess::startTime(std::int32_t pid) {
    const auto stat = readProcFile(pid, "stat");
    if (!stat)
        return std::nullopt;
    return startTimeFromStat(*stat);
}

bool RunningProcess::isRunning(std::int32_t pid, std::uint64_t startTime) {
    const auto current = RunningProcess::startTime(pid);
    return current && *current == startTime;
}

std::optional<std::string> RunningProcess::name(std::int32_t pid) {
    auto comm = readProcFile(pid, "comm");
    if (!comm)
        return std::nullopt;
    while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\0'))
        comm->pop_back();
    if (comm->empty())
        return std::nullopt;
    // The kernel cuts names at 15 bytes, possibly inside a character.
    return validUTF8(*comm);
}

} // namespace oculant
