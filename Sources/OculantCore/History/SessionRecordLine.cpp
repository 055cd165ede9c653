/*
 * Reads one history line with a small scanner instead of the general JSON parser, and writes lines
 * through the general writer with sorted keys. The scanner accepts only a flat object of known
 * keys with string and number values and no whitespace. It records the keys it has seen in a
 * bitmask and checks that they arrive in sorted order. One `canonical` flag is passed through
 * every value reader and is cleared on anything the writer would spell differently: out-of-order
 * keys, a raw slash, lower-case UUID digits, or a number whose written form differs. Any refusal
 * returns nothing, leaving the line to the general reader.
 */
#include "OculantCore/History/SessionRecordLine.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace oculant {

namespace {

// The keys in the order the writer sorts them; a bit per key marks it as seen.
enum Key : unsigned {
    endReasonKey,
    endedAtKey,
    holdIDKey,
    idKey,
    labelKey,
    lastObservedAtKey,
    sourceKey,
    startedAtKey,
    // Sizes the name table and is never a real key; the reader's switch refuses it.
    keyCount
};
// Indexed by Key, so the names must stay in the same order as the enumerators.
constexpr std::string_view keyNames[keyCount] = {"endReason", "endedAt",        "holdID", "id",
                                                 "label",     "lastObservedAt", "source", "startedAt"};
// endReason and endedAt are left out because a running session has neither.
constexpr unsigned requiredKeys = (1u << holdIDKey) | (1u << idKey) | (1u << labelKey) | (1u << lastObservedAtKey) |
                                  (1u << sourceKey) | (1u << startedAtKey);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte a string holds as it is: not its end, not an escape, not a control character.
bool isPlain(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }

// The longest integer that surely fits 64 bits, as the general reader's integers do.
constexpr std::size_t maximumIntegerDigits = 18;

// Walks the text forward from one position. A method that fails may leave the position inside a
// token, which does no harm because the caller then gives up on the whole line.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_position == m_text.size(); }
    bool take(char c) {
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    // A key: plain letters between quotes, no escapes.
    std::optional<Key> key() {
        if (!take('"'))
            return std::nullopt;
        const std::size_t start = m_position;
        // The scan also stops at a backslash, so an escaped key fails the closing-quote check and
        // is never compared.
        while (m_position < m_text.size() && m_text[m_position] != '"' && m_text[m_position] != '\\')
            ++m_position;
        if (!take('"'))
            return std::nullopt;
        // The position is already past the closing quote, hence the -1. Example: for "id" at
        // offset 0, start is 1, the position ends at 4, and the length is 4-1-1 = 2.
        const std::string_view name = m_text.substr(start, m_position - 1 - start);
        for (unsigned k = 0; k < keyCount; ++k)
            if (keyNames[k] == name)
                return static_cast<Key>(k);
        // An unknown key refuses the line.
        return std::nullopt;
    }

    // A string with the escapes the writer makes (\" \\ \/ \b \f \n \r \t); a raw "/" reads
    // well but is not how the writer puts it.
    std::optional<std::string> string(bool& canonical) {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        // Sized at once for a string without escapes, the usual case.
        if (const auto quote = m_text.find('"', m_position); quote != std::string_view::npos)
            out.reserve(quote - m_position);
        while (m_position < m_text.size()) {
            // A run of plain bytes is taken at once.
            const std::size_t start = m_position;
            while (m_position < m_text.size() && isPlain(m_text[m_position]))
                ++m_position;
            const std::string_view run = m_text.substr(start, m_position - start);
            // A raw '/' keeps the value readable but clears canonical; an escaped \/ does not.
            canonical = canonical && run.find('/') == std::string_view::npos;
            out.append(run);
            // The text ended without a closing quote.
            if (m_position == m_text.size())
                return std::nullopt;
            const char c = m_text[m_position++];
            if (c == '"') {
                // Bytes of 0x80 and above pass isPlain, so invalid UTF-8 is caught here, once the
                // whole string has been assembled.
                if (!UTF8::isValid(out))
                    return std::nullopt;
                return out;
            }
            if (c != '\\' || m_position == m_text.size())
                return std::nullopt; // a control character, or an escape cut short
            switch (m_text[m_position++]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: return std::nullopt; // \u and anything unusual
            }
        }
        // The text ended right after an escape, for example "abc\n at the end of the line.
        return std::nullopt;
    }

    // A JSON number as a double: integers of at most 18 digits go through a 64-bit integer, as
    // in the general reader; others are read correctly rounded, as strtod does there.
    std::optional<double> number(bool& canonical) {
        const std::size_t start = m_position;
        // An optional minus only; a leading '+' fails the digit check below.
        take('-');
        const std::size_t digits = m_position;
        // A lone 0 ends the integer part. In "01" the 1 is left to the caller, where the line then
        // fails.
        if (take('0')) {
        } else if (m_position < m_text.size() && m_text[m_position] >= '1' && m_text[m_position] <= '9') {
            while (m_position < m_text.size() && isDigit(m_text[m_position]))
                ++m_position;
        } else {
            return std::nullopt;
        }
        const std::size_t integerDigits = m_position - digits;
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!digitsFollow())
                return std::nullopt;
        }
        if (take('e') || take('E')) {
            integral = false;
            if (!take('+'))
                take('-');
            if (!digitsFollow())
                return std::nullopt;
        }
        const std::string_view token = m_text.substr(start, m_position - start);
        double value = 0;
        if (integral) {
            // Example: a 19-digit integer is refused here and left to the general reader, while 18
            // digits always fit an int64.
            if (integerDigits > maximumIntegerDigits)
                return std::nullopt;
            std::int64_t integer = 0;
            if (std::from_chars(token.data(), token.data() + token.size(), integer).ec != std::errc())
                return std::nullopt;
            value = static_cast<double>(integer);
        } else {
            const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
            // The token was scanned by the JSON grammar above, so from_chars must consume all of
            // it.
            if (result.ec != std::errc() || result.ptr != token.data() + token.size())
                return std::nullopt;
        }
        // Canonical only if writing the value back gives the same token. The write is skipped once
        // canonical is already false.
        if (canonical && writeJSON(JSON(value)) != token)
            canonical = false;
        return value;
    }

private:
    bool digitsFollow() {
        const std::size_t start = m_position;
        while (m_position < m_text.size() && isDigit(m_text[m_position]))
            ++m_position;
        return m_position > start;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

std::optional<UUID> uuidValue(Reader& reader, bool& canonical) {
    const auto text = reader.string(canonical);
    if (!text)
        return std::nullopt;
    const auto uuid = UUID::parse(*text);
    // Lower-case digits read well; the writer puts upper case, and otherwise the same text.
    const auto lowerCase = [](char c) { return c >= 'a' && c <= 'f'; };
    // Checked only for a UUID that parsed; a failed parse refuses the line anyway.
    if (uuid && canonical && std::any_of(text->begin(), text->end(), lowerCase))
        canonical = false;
    return uuid;
}

std::optional<Date> dateValue(Reader& reader, bool& canonical) {
    const auto seconds = reader.number(canonical);
    // A number that isPlausibleDateValue rejects refuses the line.
    if (!seconds || !isPlausibleDateValue(*seconds))
        return std::nullopt;
    return Date{*seconds};
}

} // namespace

std::optional<SessionRecordLine> readSessionRecordLine(std::string_view line) {
    Reader reader(line);
    SessionRecordLine result;
    SessionRecord& record = result.record;
    bool canonical = true;
    unsigned seen = 0;
    // -1 keeps the first key in order, whatever it is.
    int previous = -1;
    if (!reader.take('{'))
        return std::nullopt;
    do {
        const auto key = reader.key();
        // A duplicate key refuses the line, so this reader never has to choose which value wins.
        if (!key || (seen & (1u << *key)) || !reader.take(':'))
            return std::nullopt;
        seen |= 1u << *key;
        if (static_cast<int>(*key) < previous)
            canonical = false;
        previous = static_cast<int>(*key);
        switch (*key) {
        case idKey:
        case holdIDKey: {
            const auto uuid = uuidValue(reader, canonical);
            if (!uuid)
                return std::nullopt;
            (*key == idKey ? record.id : record.holdID) = *uuid;
            break;
        }
        case sourceKey: {
            const auto text = reader.string(canonical);
            const auto source = text ? holdSourceFrom(*text) : std::nullopt;
            if (!source)
                return std::nullopt;
            record.source = *source;
            break;
        }
        case endReasonKey: {
            const auto text = reader.string(canonical);
            const auto reason = text ? holdEndReasonFrom(*text) : std::nullopt;
            if (!reason)
                return std::nullopt;
            record.endReason = *reason;
            break;
        }
        case labelKey: {
            auto text = reader.string(canonical);
            if (!text)
                return std::nullopt;
            record.label = std::move(*text);
            break;
        }
        case startedAtKey:
        case lastObservedAtKey:
        case endedAtKey: {
            const auto date = dateValue(reader, canonical);
            if (!date)
                return std::nullopt;
            if (*key == startedAtKey)
                record.startedAt = *date;
            else if (*key == lastObservedAtKey)
                record.lastObservedAt = *date;
            else
                record.endedAt = *date;
            break;
        }
        // key() never yields keyCount; the case only covers every enumerator.
        case keyCount: return std::nullopt;
        }
    } while (reader.take(','));
    // The closing brace must be the last byte, so a trailing line feed or whitespace refuses the
    // line. The pairing of endedAt and endReason is left to valid().
    if (!reader.take('}') || !reader.atEnd() || (seen & requiredKeys) != requiredKeys)
        return std::nullopt;
    result.canonical = canonical;
    return result;
}

std::string encodeSessionRecordLine(const SessionRecord& record) {
    // toJSON's default writes dates as seconds since 2001, and sorted keys give the order the
    // reader's canonical check expects.
    return writeJSON(record.toJSON(), {.sortKeys = true});
}

} // namespace oculant
