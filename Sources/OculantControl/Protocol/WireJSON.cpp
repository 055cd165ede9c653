#include "OculantControl/Protocol/WireJSON.h"

#include <optional>

namespace oculant::WireJSON {

std::string encode(const JSON& value) {
    return writeJSON(value, JSONWriteOptions{.sortKeys = true, .escapeSlashes = true, .pretty = false});
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the string whose opening quote is at `at` (one past its closing quote).
std::size_t afterString(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// The end of the value that starts at `at`.
std::size_t afterValue(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    if (text[at] == '"')
        return afterString(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size();) {
            const char c = text[i];
            if (c == '"') {
                i = afterString(text, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return text.size();
    }
    std::size_t i = at;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !isSpace(text[i]))
        ++i;
    return i;
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

} // namespace

// Well-formed JSON only (the caller checked): a top-level object's member named exactly `key`
// (written without escapes) is cut out with the comma that joins it to a neighbour. Any other
// text comes back as it is.
std::string withoutTopLevelMember(std::string_view bytes, std::string_view key) {
    std::size_t i = skipSpace(bytes, 0);
    if (i >= bytes.size() || bytes[i] != '{')
        return std::string(bytes);
    ++i;
    std::optional<std::size_t> previousComma;
    while (true) {
        i = skipSpace(bytes, i);
        if (i >= bytes.size() || bytes[i] != '"')
            return std::string(bytes);
        const std::size_t memberStart = i;
        const std::size_t keyEnd = afterString(bytes, i);
        const std::string_view name = bytes.substr(i + 1, keyEnd - i - 2);
        i = skipSpace(bytes, keyEnd);
        if (i >= bytes.size() || bytes[i] != ':')
            return std::string(bytes);
        const std::size_t valueEnd = afterValue(bytes, skipSpace(bytes, i + 1));
        i = skipSpace(bytes, valueEnd);
        const bool commaFollows = i < bytes.size() && bytes[i] == ',';
        if (name == key) {
            std::string rest;
            rest.reserve(bytes.size());
            if (commaFollows) {
                rest.append(bytes.substr(0, memberStart));
                rest.append(bytes.substr(i + 1));
            } else if (previousComma) {
                rest.append(bytes.substr(0, *previousComma));
                rest.append(bytes.substr(valueEnd));
            } else {
                rest.append(bytes.substr(0, memberStart));
                rest.append(bytes.substr(valueEnd));
            }
            return rest;
        }
        if (!commaFollows)
            return std::string(bytes);
        previousComma = i;
        ++i;
    }
}

} // namespace oculant::WireJSON
