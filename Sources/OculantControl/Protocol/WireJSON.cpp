#include "OculantControl/Protocol/WireJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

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

// Checking well-formedness in one pass, exactly as strict as the general reader: strings of
// valid UTF-8 without control characters, escapes with paired surrogates, numbers that stay
// finite as doubles, no depth limit, nothing around the value but white space (and a leading
// byte-order mark).
class Checker {
public:
    explicit Checker(std::string_view text) : m_text(text) {}

    bool run() {
        // Each open container: '{' or '['.
        std::vector<char> open;
        // A byte-order mark may lead.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_at = 3;
        skip();
        while (true) {
            if (!value(open))
                return false;
            // After a value: close containers, or go on to the next member or element.
            while (true) {
                skip();
                if (open.empty())
                    return m_at == m_text.size();
                const char closer = open.back() == '{' ? '}' : ']';
                if (m_at < m_text.size() && m_text[m_at] == closer) {
                    ++m_at;
                    open.pop_back();
                    continue;
                }
                if (m_at >= m_text.size() || m_text[m_at] != ',')
                    return false;
                ++m_at;
                skip();
                if (open.back() == '{' && !memberName())
                    return false;
                break;
            }
        }
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_text[m_at]); }

    void skip() {
        while (!atEnd() && isSpace(m_text[m_at]))
            ++m_at;
    }

    // A value, or the opening of a container together with its first member or element (or
    // its immediate close).
    bool value(std::vector<char>& open) {
        while (true) {
            if (atEnd())
                return false;
            switch (m_text[m_at]) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            case '{':
            case '[': {
                const char opener = m_text[m_at++];
                skip();
                if (!atEnd() && m_text[m_at] == (opener == '{' ? '}' : ']')) {
                    ++m_at;
                    return true;
                }
                open.push_back(opener);
                if (opener == '{' && !memberName())
                    return false;
                continue;
            }
            default:
                return number();
            }
        }
    }

    // A member's name and its colon, leaving the position at its value.
    bool memberName() {
        if (atEnd() || m_text[m_at] != '"' || !string())
            return false;
        skip();
        if (atEnd() || m_text[m_at] != ':')
            return false;
        ++m_at;
        skip();
        return true;
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool digits() {
        const std::size_t start = m_at;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++m_at;
        return m_at > start;
    }

    bool number() {
        const std::size_t start = m_at;
        if (!atEnd() && m_text[m_at] == '-')
            ++m_at;
        if (atEnd())
            return false;
        if (m_text[m_at] == '0')
            ++m_at;
        else if (!digits())
            return false;
        const std::size_t integerDigits = m_at - start;
        bool exponent = false;
        if (!atEnd() && m_text[m_at] == '.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (!atEnd() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            exponent = true;
            ++m_at;
            if (!atEnd() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            if (!digits())
                return false;
        }
        // Without an exponent, fewer than 309 digits before the point cannot leave the range of
        // a double; the rest is read (whatever the C locale) and refused, as by the general
        // reader, only when it overflows: a number too small becomes zero there.
        if (!exponent && integerDigits < 300)
            return true;
        const std::string_view token = m_text.substr(start, m_at - start);
        double value = 0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec == std::errc())
            return std::isfinite(value);
        return result.ec == std::errc::result_out_of_range && !tooLarge(token);
    }

    // Whether a number out of the range of a double is so by its size rather than its
    // smallness: the power of ten of its first significant digit, plus its exponent.
    static bool tooLarge(std::string_view token) {
        const std::size_t exponentAt = token.find_first_of("eE");
        const std::string_view mantissa = token.substr(0, exponentAt);
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        if (first == std::string_view::npos)
            return false;
        long long magnitude = first < point ? static_cast<long long>(point - first)
                                            : -static_cast<long long>(first - point) + 1;
        if (exponentAt != std::string_view::npos) {
            std::string_view digits = token.substr(exponentAt + 1);
            const bool negative = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
                digits.remove_prefix(1);
            long long power = 0;
            for (const char digit : digits)
                power = std::min(power * 10 + (digit - '0'), 1'000'000'000LL);
            magnitude += negative ? -power : power;
        }
        return magnitude > 0;
    }

    bool hex(std::size_t at, unsigned& code) const {
        if (at + 4 > m_text.size())
            return false;
        code = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = m_text[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            code = code * 16 + digit;
        }
        return true;
    }

    bool escape() {
        // At the character after the backslash.
        if (atEnd())
            return false;
        switch (m_text[m_at]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++m_at;
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        unsigned code = 0;
        if (!hex(m_at + 1, code))
            return false;
        m_at += 5;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code < 0xD800 || code > 0xDBFF)
            return true;
        // A high surrogate must be followed by an escaped low one.
        unsigned low = 0;
        if (m_text.substr(m_at, 2) != "\\u" || !hex(m_at + 2, low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        m_at += 6;
        return true;
    }

    // A multi-byte UTF-8 sequence whose lead byte is at the position.
    bool multiByte() {
        const unsigned char lead = peek();
        unsigned char low = 0x80, high = 0xBF;
        std::size_t continuation = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else
            return false;
        if (m_at + continuation >= m_text.size())
            return false;
        for (std::size_t i = 1; i <= continuation; ++i) {
            const auto byte = static_cast<unsigned char>(m_text[m_at + i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
                return false;
        }
        m_at += continuation + 1;
        return true;
    }

    bool string() {
        ++m_at; // the opening quote
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                ++m_at;
                if (!escape())
                    return false;
            } else if (c < 0x20)
                return false;
            else if (c < 0x80)
                ++m_at;
            else if (!multiByte())
                return false;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

bool isWellFormed(std::string_view bytes) {
    return Checker(bytes).run();
}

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
            rest.reserve(bytes.size() - (valueEnd - memberStart)); // what is left once the member goes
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
