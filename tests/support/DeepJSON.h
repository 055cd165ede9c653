#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace oculant::test {

// JSON text nested `depth` arrays deep: "[[[]]]" for 3.
inline std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// JSON text nested `depth` objects deep, each holding the one key "a", around 0.
inline std::string nestedObjects(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += '0';
    text.append(depth, '}');
    return text;
}

// JSON text nested `depth` containers deep, arrays and objects in turn: [{"a":[{"a":...}]}].
inline std::string nestedMixed(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += i % 2 == 0 ? "[" : "{\"a\":";
        close += i % 2 == 0 ? "]" : "}";
    }
    return open + "null" + std::string(close.rbegin(), close.rend());
}

// A document too deep for any reader, in a named shape.
struct DeepDocument {
    const char* shape;
    std::string text;
};

// The shapes every reader must refuse, `depth` containers deep (plus the wrapping ones). The
// last two hold the deep value in a member followed by another key, the shape that used to
// overflow the stack while the value was being read.
inline std::vector<DeepDocument> deepDocuments(std::size_t depth = 50'000) {
    return {
        {"arrays", nestedArrays(depth)},
        {"objects", nestedObjects(depth)},
        {"mixed", nestedMixed(depth)},
        {"member then key", "{\"deep\":" + nestedArrays(depth) + ",\"next\":1}"},
        {"record in an array", "[{\"deep\":" + nestedObjects(depth) + ",\"next\":1}]"},
    };
}

// `text` (a JSON object, or an array of them) with a first member "deep" holding `value` put
// into its first object, so that every real member follows the deep one.
inline std::string withLeadingMember(const std::string& text, const std::string& value) {
    std::string result = text;
    const std::size_t inside = result.find('{') + 1;
    const bool empty = inside < result.size() && result[inside] == '}';
    result.insert(inside, "\"deep\":" + value + (empty ? "" : ","));
    return result;
}

// The shapes above, and `record` (a readable file's text) with a deep first member.
inline std::vector<DeepDocument> deepDocuments(std::size_t depth, const std::string& record) {
    auto documents = deepDocuments(depth);
    documents.push_back(
        {"readable record with a deep first member", withLeadingMember(record, nestedArrays(depth))});
    return documents;
}

} // namespace oculant::test
