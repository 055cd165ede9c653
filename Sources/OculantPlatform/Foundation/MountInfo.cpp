/*
 * Parses the kernel's mount table (the mountinfo format) into entries. read loads the file within
 * a size bound and hands it to parse, which splits it into lines; parseLine splits each line into
 * space-separated fields, finds the "-" separator after the optional fields and decodes the octal
 * escapes in paths. A line that does not fit the layout is dropped without error.
 */
#include "OculantPlatform/Foundation/MountInfo.h"

#include "OculantPlatform/Foundation/Files.h"

#include <charconv>

namespace oculant::MountInfo {

namespace {

// The kernel writes no table larger than this for any sane system; a bound keeps a runaway
// file from being read whole.
constexpr std::size_t readLimit = 16 * 1024 * 1024;

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t position = 0;
    // Runs of spaces count as one separator, and leading or trailing spaces yield no empty field.
    while (position < line.size()) {
        while (position < line.size() && line[position] == ' ')
            ++position;
        if (position == line.size())
            break;
        const std::size_t end = line.find(' ', position);
        result.push_back(line.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position));
        position = end == std::string_view::npos ? line.size() : end;
    }
    return result;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12x" is refused instead of read as 12.
    return error == std::errc{} && end == text.data() + text.size();
}

bool hasOption(std::string_view options, std::string_view wanted) {
    std::size_t position = 0;
    // The condition uses <= so that a trailing comma still yields a final empty option;
    // "rw,nosuid" yields "rw" and "nosuid", and only a whole option matches, so "ro" does not
    // match "rootcontext".
    while (position <= options.size()) {
        const std::size_t end = options.find(',', position);
        const std::string_view option =
            options.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        if (option == wanted)
            return true;
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    return false;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

} // namespace

std::string decodeOctalEscapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 3 < text.size() && isOctal(text[index + 1]) &&
            isOctal(text[index + 2]) && isOctal(text[index + 3])) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space. Three octal digits can reach 511, so
            // values above 0xFF are left as literal text.
            const int value = (text[index + 1] - '0') * 64 + (text[index + 2] - '0') * 8 + (text[index + 3] - '0');
            if (value <= 0xFF) {
                decoded.push_back(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        decoded.push_back(text[index]);
    }
    return decoded;
}

std::optional<Entry> parseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    const auto parts = fields(line);
    // Six fixed fields, any number of optional ones, the separator, then three more.
    std::size_t separator = 6;
    // The optional fields start at index 6 and end at the first "-". When no "-" is found,
    // separator equals the field count and the check below refuses the line.
    while (separator < parts.size() && parts[separator] != "-")
        ++separator;
    // Exactly three fields must follow the separator. This check also guarantees at least six
    // fields before parts[0] through parts[5] are read.
    if (separator + 4 != parts.size())
        return std::nullopt;
    Entry entry;
    const std::string_view device = parts[2];
    const std::size_t colon = device.find(':');
    // The third field is "major:minor"; each half must be a complete number, or the whole line is
    // refused.
    if (!parseNumber(parts[0], entry.mountID) || !parseNumber(parts[1], entry.parentID) ||
        colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor))
        return std::nullopt;
    entry.root = decodeOctalEscapes(parts[3]);
    entry.mountPoint = decodeOctalEscapes(parts[4]);
    entry.options = std::string(parts[5]);
    entry.fsType = decodeOctalEscapes(parts[separator + 1]);
    entry.source = decodeOctalEscapes(parts[separator + 2]);
    entry.superOptions = std::string(parts[separator + 3]);
    // readOnly reflects the per-mount options only, not the superblock options kept beside them.
    entry.readOnly = hasOption(entry.options, "ro");
    return entry;
}

std::vector<Entry> parse(std::string_view text) {
    std::vector<Entry> entries;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = text.find('\n', position);
        const std::string_view line =
            text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        // A line that does not parse, including an empty line after the final newline, is skipped,
        // and the rest of the table is still read.
        if (auto entry = parseLine(line))
            entries.push_back(std::move(*entry));
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    return entries;
}

std::optional<std::vector<Entry>> read(const std::filesystem::path& file) {
    const auto text = readBoundedFileQuietly(file, readLimit);
    // No text from the bounded read gives no table at all, which a caller can tell apart from a
    // table with no entries.
    if (!text)
        return std::nullopt;
    return parse(*text);
}

} // namespace oculant::MountInfo
