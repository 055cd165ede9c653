/*
 * Normalises an absolute volume path by splitting it on "/", dropping empty and "." pieces and
 * letting each ".." remove the last kept piece. The remaining pieces are joined back with a
 * leading "/" each. Relative paths pass through untouched.
 */
#include "OculantCore/Triggers/TriggerInputs.h"

namespace oculant {

std::string standardizedVolumePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return std::string(path);
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing "/" yields one last empty piece, which is
    // skipped; "/a/./b/../c/" keeps a, drops b and gives "/a/c".
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string_view piece =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (piece == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!piece.empty() && piece != ".") {
            components.push_back(piece);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::string result;
    for (const auto& component : components) {
        result.push_back('/');
        result.append(component);
    }
    // When every piece cancels, as in "/.." or "/a/..", nothing is left to join, so the root "/"
    // is returned.
    return result.empty() ? std::string("/") : result;
}

} // namespace oculant
