#pragma once

#include <string_view>
#include <vector>

namespace oculant::TextLines {

// The fields of one line, separated by blanks and tabs.
inline std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            result.push_back(line.substr(start, i - start));
    }
    return result;
}

// Calls `visit(line)` (without its "\n") for each line of `text` while it returns true.
template <typename Visit> void forEach(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (!visit(text.substr(start, end == std::string_view::npos ? text.npos : end - start)))
            return;
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

} // namespace oculant::TextLines
