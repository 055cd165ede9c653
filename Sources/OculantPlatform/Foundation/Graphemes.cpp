#include "OculantPlatform/Foundation/Graphemes.h"

#include <algorithm>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace oculant {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

bool isASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Where the ASCII cluster that starts at `at` ends: every byte is a cluster of its own, but CR LF
// is one.
std::size_t asciiClusterEnd(std::string_view text, std::size_t at) {
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

// Calls `visit(offset)` for every cluster boundary after the start; stops when it returns false.
template <typename Visit> bool forEachBoundary(std::string_view utf8, Visit visit) {
    if (isASCII(utf8)) {
        for (std::size_t at = 0; at < utf8.size();) {
            at = asciiClusterEnd(utf8, at);
            if (!visit(at))
                break;
        }
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    if (U_FAILURE(status))
        return false;
    // One iterator per thread, given each text in turn (opening one loads and builds its rules).
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> it;
    if (!it) {
        it.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            it.reset();
            return false;
        }
    }
    ubrk_setUText(it.get(), text.get(), &status);
    if (U_FAILURE(status))
        return false;
    ubrk_first(it.get());
    for (int32_t b = ubrk_next(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
        if (!visit(static_cast<size_t>(b)))
            break;
    }
    return true;
}

} // namespace

std::size_t graphemeCount(std::string_view utf8) {
    std::size_t count = 0;
    if (!forEachBoundary(utf8, [&](size_t) {
            ++count;
            return true;
        }))
        return utf8.size();
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t maxClusters, std::size_t maxBytes) {
    if (maxClusters == 0)
        return {};
    if (utf8.size() <= maxBytes && utf8.size() <= maxClusters)
        return std::string(utf8); // every character takes at least one byte
    // Whether a character ends at an offset depends only on the text before it and the one code
    // point after it (at most four bytes, however the bytes decode), so the boundaries up to
    // `maxBytes` are found in a window a little longer than that: a character of megabytes costs
    // no more than one of `maxBytes`. The window's own end is past `maxBytes` and never taken.
    constexpr std::size_t lookahead = 8;
    const std::string_view window =
        utf8.size() <= maxBytes ? utf8 : utf8.substr(0, std::min(utf8.size(), maxBytes + lookahead));
    std::size_t count = 0;
    std::size_t end = 0; // the last boundary within both bounds
    if (!forEachBoundary(window, [&](size_t offset) {
            if (offset > maxBytes)
                return false;
            end = offset;
            return ++count < maxClusters;
        }))
        return std::string(utf8.substr(0, std::min({maxClusters, maxBytes, utf8.size()})));
    return std::string(utf8.substr(0, end));
}

bool isBoundedText(std::string_view utf8, std::size_t maxClusters, std::size_t maxBytes) {
    if (utf8.size() > maxBytes)
        return false;
    return utf8.size() <= maxClusters || graphemeCount(utf8) <= maxClusters;
}

} // namespace oculant
