#include "OculantControl/Links/URLInput.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Time/TimeInput.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oculant::URLInput {

namespace {

constexpr const char* useKnownLinks = "Use oculant://awake, oculant://stop or oculant://toggle.";
constexpr const char* unsupportedOption = "Unsupported or repeated URL option.";
constexpr const char* conflictingOptions = "Conflicting URL options.";
constexpr const char* badDisplay = "display must be allow or prevent.";
constexpr const char* badLid = "lid must be open or closed.";

// A link that cannot be split into components.
struct Unsplittable {};

// ASCII letters only, whatever the current locale.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters a URL may hold outside percent escapes (RFC 3986: unreserved, sub-delims,
// and the general delimiters that separate components; brackets only serve IP literals).
bool isURLCharacter(char c) {
    if (isAlpha(c) || Decimal::isDigit(c))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~': // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')': // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '/':
    case '?':
    case '#':
    case '@': // gen-delims
        return true;
    default:
        return false;
    }
}

// Percent-decodes one query name or value; "+" stays a plus sign.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // `split` has already refused any '%' not followed by two hex digits, so each escape
            // here yields its byte. Example: "%41" gives 'A', and `i` then skips both digits.
            out.push_back(static_cast<char>(Hex::parseByte(text.substr(i + 1, 2)).value_or(0)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // The decoded bytes must be valid UTF-8. "%FF" alone decodes to a stray byte, and the whole
    // link is refused.
    if (!UTF8::isValid(out))
        throw Unsplittable{};
    return out;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // none without "="
};

// The user-info and port flags are kept only so they can be refused. `host` is optional so that
// "oculant:awake", which has no authority, differs from an empty host.
struct Components {
    std::string scheme;
    std::optional<std::string> host; // none without an authority
    bool hasUser = false;
    bool hasPort = false;
    std::string path;
    std::optional<std::string> query;
    bool hasFragment = false;
};

// Splits a URL reference into its components without resolving it against a base.
Components split(std::string_view url) {
    // Checks the characters before any splitting: a space, any non-ASCII byte or a truncated
    // escape such as "%4" refuses the link.
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            if (i + 2 >= url.size() || !Hex::isDigit(url[i + 1]) || !Hex::isDigit(url[i + 2]))
                throw Unsplittable{};
        } else if (!isURLCharacter(c)) {
            throw Unsplittable{};
        }
    }

    Components components;
    std::string_view rest = url;

    // Scheme: a letter, then letters, digits, "+", "-" and "."; a reference without one has none.
    const auto colon = rest.find(':');
    // The colon counts toward a scheme only if it comes before the first '/', '?' or '#'. In
    // "a/b:c" the colon lies in the path, so there is no scheme.
    const auto delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter) &&
        colon > 0 && isAlpha(rest[0])) {
        bool valid = true;
        for (char c : rest.substr(0, colon))
            valid = valid && (isAlpha(c) || Decimal::isDigit(c) || c == '+' || c == '-' || c == '.');
        // A prefix with other characters is not taken as a scheme. The text keeps its colon, and
        // the link is later refused because the scheme is not "oculant".
        if (valid) {
            components.scheme = std::string(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }

    // The fragment is cut off first, so a '?' inside the fragment is never taken for the start of
    // the query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        components.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        components.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // rfind makes the last '@' end the user info.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            components.hasUser = true;
            authority.remove_prefix(at + 1);
        }
        if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
            components.hasPort = true;
            authority = authority.substr(0, portColon);
        }
        components.host = std::string(authority);
    }
    components.path = std::string(rest);
    return components;
}

// Splits the query on '&'. Empty pieces are kept, so "for=2h&&lid=open" gives an item with an
// empty name, which `parse` refuses as unknown.
std::vector<QueryItem> queryItems(const std::string& query) {
    std::vector<QueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    while (true) {
        const auto end = query.find('&', start);
        const std::string_view piece =
            std::string_view(query).substr(start, end == std::string::npos ? std::string::npos : end - start);
        QueryItem item;
        // Only the first '=' splits a piece: "until=a=b" gives the value "a=b".
        if (const auto equals = piece.find('='); equals != std::string_view::npos) {
            item.name = percentDecoded(piece.substr(0, equals));
            item.value = percentDecoded(piece.substr(equals + 1));
        } else {
            item.name = percentDecoded(piece);
        }
        items.push_back(std::move(item));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

} // namespace

ControlRequest parse(std::string_view url, Date now, const Calendar& calendar) {
    // 1. The link's shape.
    Components components;
    std::vector<QueryItem> items;
    try {
        components = split(url);
        if (components.query)
            items = queryItems(*components.query);
    } catch (const Unsplittable&) {
        // Any failure to split, whether in the characters, escapes or UTF-8, gets the same reply
        // as a wrong host.
        throw InputError(useKnownLinks);
    }
    const auto& host = components.host;
    if (components.scheme != "oculant" || !host ||
        (*host != "awake" && *host != "stop" && *host != "toggle") || !components.path.empty() ||
        components.hasFragment || components.hasUser || components.hasPort)
        throw InputError(useKnownLinks);

    // 2. Known options, each at most once, each with a value.
    std::map<std::string, std::string, std::less<>> options;
    // A name without '=' has no value and is refused, so "?lid" fails while "?lid=" reaches the
    // value check below.
    for (const auto& item : items) {
        const bool known =
            item.name == "for" || item.name == "until" || item.name == "display" || item.name == "lid";
        if (!known || !item.value || options.contains(item.name))
            throw InputError(unsupportedOption);
        options.emplace(item.name, *item.value);
    }
    // Returns a pointer into `options`, or nullptr when the option was not given.
    const auto option = [&](std::string_view name) -> const std::string* {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    };

    // 3. Conflicts.
    if (option("for") && option("until"))
        throw InputError(conflictingOptions);
    ControlRequest request;
    request.label = "Automation link";
    // stop takes no options at all, not even valid ones, and such an option is reported as a
    // conflict.
    if (*host == "stop") {
        if (!options.empty())
            throw InputError(conflictingOptions);
        request.action = ControlAction::stopAll;
        return request;
    }
    request.action = *host == "toggle" ? ControlAction::toggle : ControlAction::start;

    // 4. Option values, in this order.
    const auto* display = option("display");
    if (display && *display != "allow" && *display != "prevent")
        throw InputError(badDisplay);
    const auto* lid = option("lid");
    if (lid && *lid != "open" && *lid != "closed")
        throw InputError(badLid);
    // The length is read without `now` or the calendar, while "until" needs both.
    if (const auto* length = option("for"))
        request.duration = TimeInput::duration(*length);
    if (const auto* deadline = option("until")) {
        TimeInput::until(*deadline, now, calendar); // refuses unreadable text now; the router reads it again
        request.until = *deadline;
    }

    // 5. The request.
    request.displayAwake = display && *display == "prevent";
    request.closedLid = lid && *lid == "closed";
    return request;
}

} // namespace oculant::URLInput
