/*
 * Formats ICU's short date-time text without loading ICU, from entries kept in a JSON file. Each
 * entry holds a calendar's pattern, its day-period markers and its zone offsets over a window from
 * two days before to 400 days after the moment it was learned. remember asks ICU for these, keys
 * the entry by ICU version, locale and zone key, and stamps it with a hash. It then replays sample
 * instants through formatFromEntry and writes the file, newest first and at most eight entries,
 * only when each sample prints as ICU prints it. shortDateTime reads the file once, takes the
 * first matching entry whose hash holds, and formats from it; any unanswerable case yields
 * nothing, so the caller falls back to ICU.
 */
#include "OculantCore/Time/DateFormatCache.h"

#include "OculantCore/Time/DateTimeText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/ICUText.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uvernum.h>

namespace oculant {

namespace {

using namespace json;

constexpr const char* cacheName = "date-format-cache.json";
// The size bound passed to readBoundedFileQuietly; when that returns no text, readEntries answers
// with an empty list.
constexpr std::size_t fileLimit = 64 * 1024;
// The most entries a file may hold: readEntries ignores a longer list whole, and remember keeps
// the newest entry plus older ones only up to this count.
constexpr std::size_t keptEntries = 8;
constexpr std::size_t longestText = 256;    // a pattern or a marker
// listedOffset accepts at most this many transitions after the window's start (so mostTransitions
// + 1 pairs), and offsetsOf gives up beyond that.
constexpr std::size_t mostTransitions = 64; // a zone changes its clocks a few times a year
constexpr std::int64_t day = 86'400;
// Entries answer for [now − 2 days, now + 400 days) around the moment remember ran;
// formatFromEntry rejects an entry whose span is wider than the two together.
constexpr std::int64_t windowBefore = 2 * day;
constexpr std::int64_t windowAfter = 400 * day;
// An offset beyond one day either way is treated as unusable, whether it comes from the file or
// from the C library.
constexpr std::int64_t largestOffset = day;
// Years the cached form shows: the Gregorian calendar, four-digit years.
constexpr std::int64_t firstYear = 1600;
constexpr std::int64_t lastYear = 9999;

// A broken-down reading; the year is 64-bit because fieldsOf accepts any int64 wall-clock second.
struct Fields {
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The proleptic Gregorian fields of a wall-clock reading counted like Unix seconds.
Fields fieldsOf(std::int64_t wall) {
    // Floor division, so a negative reading falls on the day before: wall = −1 gives days = −1 and
    // secondOfDay = 86,399.
    std::int64_t days = wall >= 0 ? wall / day : -((-wall + day - 1) / day);
    const std::int64_t secondOfDay = wall - days * day;
    days += 719'468; // from 1970-01-01 to 0000-03-01
    // Days are grouped into 400-year eras of 146,097 days; the era also floors for negative
    // counts, so dayOfEra always lies in 0...146,096.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    // Subtracting the leap days (one per 1460 days, minus the century days at 36,524, plus back
    // the one at 146,096) gives yearOfEra 0...399, counted from March 1.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counting months from March puts February, with its leap day, last: dayOfYear 0 gives
    // shiftedMonth 0, March 1; dayOfYear 306 gives (1532 / 153) = 10, January 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March = 0
    Fields fields;
    fields.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    fields.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February of a March-based year belong to the next civil year.
    fields.year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    return fields;
}

// Pads with leading zeros up to width but never truncates: 7 at width 2 gives "07", 2026 at width
// 2 gives "2026".
void appendNumber(std::string& out, std::int64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width)
        out.append(width - digits.size(), '0');
    out += digits;
}

// The value of a numeric field other than the year; nothing for a field of another kind.
std::optional<int> numericField(char letter, const Fields& fields) {
    // h and K use the 12-hour reading and k counts 1...24: hour 0 gives h = 12, K = 0, k = 24;
    // hour 13 gives h = 1, K = 1.
    const int hour12 = fields.hour % 12;
    switch (letter) {
    case 'M': return fields.month;
    case 'd': return fields.day;
    case 'H': return fields.hour;
    case 'k': return fields.hour == 0 ? 24 : fields.hour;
    case 'h': return hour12 == 0 ? 12 : hour12;
    case 'K': return hour12;
    case 'm': return fields.minute;
    case 's': return fields.second;
    default: return std::nullopt;
    }
}

// ASCII letters only; outside quotes every such letter is a field letter in ICU's pattern syntax.
bool isPatternLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The reading in an ICU pattern of the fields this cache knows (numeric year, month, day, hour,
// minute and second, and the day period); nothing for any other field.
std::optional<std::string> formatPattern(std::string_view pattern, const Fields& fields,
                                         const std::string& am, const std::string& pm) {
    std::string out;
    bool quoted = false;
    // Follows ICU's pattern syntax: quoted text and non-letters copy through, and a run of one
    // letter is one field whose length sets its width.
    for (std::size_t at = 0; at < pattern.size();) {
        const char c = pattern[at];
        if (c == '\'') {
            // Two apostrophes are a literal apostrophe, inside or outside a quoted section; a
            // single one toggles quoting.
            if (at + 1 < pattern.size() && pattern[at + 1] == '\'') {
                out += '\'';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
            continue;
        }
        if (quoted || !isPatternLetter(c)) {
            out += c;
            ++at;
            continue;
        }
        std::size_t count = 1;
        while (at + count < pattern.size() && pattern[at + count] == c)
            ++count;
        at += count;
        // yy takes the last two digits (2026 gives "26"); any other run prints the full year
        // padded to the run's length, so y gives "2026" and yyyyy "02026".
        if (c == 'y') {
            if (count == 2)
                appendNumber(out, fields.year % 100, 2);
            else
                appendNumber(out, fields.year, count);
            continue;
        }
        if (c == 'a') {
            // a, aa and aaa print the abbreviated marker; longer forms are left to ICU. The marker
            // follows the 24-hour hour: 0...11 takes am.
            if (count > 3)
                return std::nullopt;
            out += fields.hour < 12 ? am : pm;
            continue;
        }
        // Numeric fields take one or two letters; three or more, such as MMM for a month name,
        // need ICU.
        if (count > 2)
            return std::nullopt;
        const auto value = numericField(c, fields);
        // A letter numericField does not know, such as E or z, makes the whole pattern
        // unanswerable.
        if (!value)
            return std::nullopt;
        appendNumber(out, *value, count);
    }
    // An unclosed quote leaves the pattern unanswered.
    if (quoted)
        return std::nullopt;
    return out;
}

// Throws when the value is not a string or is longer than longestText; the catch in shortDateTime
// or remember turns that into no answer.
const std::string& boundedText(const JSON& entry, std::string_view key) {
    const JSON& value = requireKey(entry, key);
    if (!value.is_string() || value.get_ref<const std::string&>().size() > longestText)
        throw std::runtime_error("unusable text");
    return value.get_ref<const std::string&>();
}

// The offset in force at `moment` from an entry's list of [instant, offset] pairs, which starts at
// the window's start and rises strictly.
std::optional<std::int64_t> listedOffset(const JSON& entry, std::int64_t from, std::int64_t moment) {
    // A malformed list yields nothing rather than a guess: wrong shape, too many pairs, a first
    // instant other than from, instants that do not rise strictly, or an offset beyond a day.
    const JSON& offsets = requireKey(entry, "offsets");
    if (!offsets.is_array() || offsets.empty() || offsets.size() > mostTransitions + 1)
        return std::nullopt;
    std::optional<std::int64_t> previous;
    std::optional<std::int64_t> found;
    for (const JSON& pair : offsets) {
        if (!pair.is_array() || pair.size() != 2)
            return std::nullopt;
        const std::int64_t at = integer(pair[0]);
        const std::int64_t offset = integer(pair[1]);
        if ((previous ? at <= *previous : at != from) || offset < -largestOffset || offset > largestOffset)
            return std::nullopt;
        previous = at;
        // Keeps the last pair at or before moment. With [[100, 3600], [500, 7200]], moment 499
        // gives 3600 and moment 500 gives 7200; because the first pair sits at from and
        // formatFromEntry only passes moment ≥ from, one is always found.
        if (at <= moment)
            found = offset;
    }
    return found;
}

// localtime_r follows this process's TZ, and tm_gmtoff is seconds east of UTC.
std::optional<std::int64_t> cLibraryOffsetAt(std::int64_t moment) {
    const auto time = static_cast<std::time_t>(moment);
    std::tm parts{};
    if (localtime_r(&time, &parts) == nullptr || parts.tm_gmtoff < -largestOffset ||
        parts.tm_gmtoff > largestOffset)
        return std::nullopt;
    return parts.tm_gmtoff;
}

std::optional<std::string> formatFromEntry(const JSON& entry, Date date, const Calendar& calendar) {
    const double seconds = date.unixSeconds();
    const std::int64_t from = integer(requireKey(entry, "from"));
    const std::int64_t to = integer(requireKey(entry, "to"));
    // Answers only inside [from, to) and only for an entry no wider than the learned window; NaN
    // and infinite dates fail the isfinite test here.
    if (!std::isfinite(seconds) || to - from > windowBefore + windowAfter || seconds < static_cast<double>(from) ||
        seconds >= static_cast<double>(to))
        return std::nullopt;
    // Floored to whole seconds, so 59.9 seconds past a minute still reads as that minute.
    const auto moment = static_cast<std::int64_t>(std::floor(seconds));
    std::optional<std::int64_t> offset;
    // clib entries carry no offsets and only hold in the process whose local time they describe.
    if (boolean(requireKey(entry, "clib"))) {
        // The C library's local time is this process's zone only.
        if (!calendar.isProcessZone())
            return std::nullopt;
        offset = cLibraryOffsetAt(moment);
    } else {
        offset = listedOffset(entry, from, moment);
        // In this process's zone the C library reads the same zone database: where the two
        // disagree (another release of the database, or a file that lies), ICU decides.
        if (offset && calendar.isProcessZone() && cLibraryOffsetAt(moment) != offset)
            return std::nullopt;
    }
    if (!offset)
        return std::nullopt;
    // Adding the offset turns the instant into a wall-clock reading that fieldsOf splits as if it
    // were UTC: moment 0 with offset 3600 reads 1970-01-01 01:00:00.
    const Fields fields = fieldsOf(moment + *offset);
    // Only four-digit Gregorian years are formatted here; any other year is left to ICU.
    if (fields.year < firstYear || fields.year > lastYear)
        return std::nullopt;
    return formatPattern(boundedText(entry, "pattern"), fields, boundedText(entry, "am"),
                         boundedText(entry, "pm"));
}

bool matches(const JSON& entry, const Calendar& calendar) {
    // An entry answers only for the same ICU version, the same locale (none compares as "") and
    // the same zone key.
    return entry.is_object() && entry.value("icu", "") == U_ICU_VERSION &&
           entry.value("locale", "") == calendar.localeIdentifier().value_or("") &&
           entry.value("zone", "") == calendar.zoneKey();
}

// Entries with equal values under all three keys describe the same calendar, so remember keeps
// only the newest of them.
bool sameKey(const JSON& a, const JSON& b) {
    for (const char* key : {"icu", "locale", "zone"})
        if (!a.contains(key) || !b.contains(key) || a[key] != b[key])
            return false;
    return true;
}

// The entries of a cache file; empty when it is missing or unusable.
JSON readEntries(const std::filesystem::path& file) {
    try {
        // A missing or unreadable file, any parse error or any shape error gives an empty list;
        // nothing is thrown from here.
        const auto text = readBoundedFileQuietly(file, fileLimit);
        if (!text)
            return JSON::array();
        const JSON document = parseJSON(*text);
        const JSON& formats = requireKey(requireObject(document), "formats");
        // A list longer than keptEntries is ignored whole.
        if (formats.is_array() && formats.size() <= keptEntries)
            return formats;
    } catch (const std::exception&) {
    }
    return JSON::array();
}

// Clamps ICU's reported length to the buffer: a negative length gives an empty view, and one
// beyond capacity is cut to it.
std::u16string_view viewOf(const UChar* text, int32_t length, std::size_t capacity) {
    return std::u16string_view(text, std::min(static_cast<std::size_t>(std::max(length, 0)), capacity));
}

// The short pattern and day-period markers of a locale, as ICU's formatter uses them.
std::optional<JSON> formatOf(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // The formatter's zone plays no part in what is stored: only its pattern and markers are read.
    const std::unique_ptr<UDateFormat, void (*)(UDateFormat*)> format(
        udat_open(UDAT_SHORT, UDAT_SHORT, locale.c_str(), u"UTC", 3, nullptr, 0, &status), udat_close);
    if (U_FAILURE(status) || !format)
        return std::nullopt;
    JSON entry = JSON::object();
    UChar text[longestText];
    const auto read = [&](int32_t length) -> std::optional<std::string> {
        // Rejects a failed call, text that filled the buffer with no room for a terminator, and
        // any length that would not fit. status is shared by the three reads, so one failure makes
        // each later read fail too.
        if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
            length >= static_cast<int32_t>(longestText))
            return std::nullopt;
        return ICUText::utf8(viewOf(text, length, longestText));
    };
    // false asks for the pattern in ICU's standard, unlocalized letters, the ones formatPattern
    // reads.
    const auto pattern = read(udat_toPattern(format.get(), false, text, longestText, &status));
    // Index 0 of UDAT_AM_PMS is the am marker and index 1 the pm marker.
    const auto am = read(udat_getSymbols(format.get(), UDAT_AM_PMS, 0, text, longestText, &status));
    const auto pm = read(udat_getSymbols(format.get(), UDAT_AM_PMS, 1, text, longestText, &status));
    if (!pattern || !am || !pm)
        return std::nullopt;
    entry["pattern"] = *pattern;
    entry["am"] = *am;
    entry["pm"] = *pm;
    return entry;
}

// The zone's offset at the window's start and after each of its transitions inside the window.
std::optional<JSON> offsetsOf(const Calendar& calendar, std::int64_t from, std::int64_t to) {
    const std::u16string zone = ICUText::utf16(calendar.timeZoneIdentifier());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCalendar, void (*)(UCalendar*)> clock(
        ucal_open(zone.data(), static_cast<int32_t>(zone.size()), "", UCAL_GREGORIAN, &status), ucal_close);
    if (U_FAILURE(status) || !clock)
        return std::nullopt;
    JSON offsets = JSON::array();
    // ICU counts in milliseconds.
    UDate at = static_cast<UDate>(from) * 1000.0;
    while (true) {
        ucal_setMillis(clock.get(), at, &status);
        // The total offset is the standard offset plus the daylight-saving offset, both in
        // milliseconds.
        const int32_t offset = ucal_get(clock.get(), UCAL_ZONE_OFFSET, &status) +
                               ucal_get(clock.get(), UCAL_DST_OFFSET, &status);
        // Gives up on a transition or an offset with a fraction of a second, which whole-second
        // pairs could not hold, and on more transitions than mostTransitions.
        if (U_FAILURE(status) || offset % 1000 != 0 || std::fmod(at, 1000.0) != 0 ||
            offsets.size() > mostTransitions)
            return std::nullopt;
        offsets.push_back(JSON::array({static_cast<std::int64_t>(at / 1000.0), offset / 1000}));
        UDate next = 0;
        // Stops when the zone has no later transition or when the next one lies at or past the
        // window's end. The first pair is the offset at from itself, as listedOffset requires.
        if (!ucal_getTimeZoneTransitionDate(clock.get(), UCAL_TZ_TRANSITION_NEXT, &next, &status) ||
            U_FAILURE(status) || next >= static_cast<UDate>(to) * 1000.0)
            break;
        at = next;
    }
    return offsets;
}

// Instants the cached form must print as ICU does: each clock change and the hour either side,
// every hour of the first two days (midnight and noon among them), and a spread over the window.
std::vector<Date> samples(const JSON& entry, std::int64_t from, std::int64_t to) {
    std::vector<Date> dates;
    // Each listed instant, the window's start included, is sampled an hour and a second before it,
    // at it and just under an hour after it; samples before from are skipped.
    if (const auto offsets = entry.find("offsets"); offsets != entry.end()) {
        for (const JSON& pair : *offsets) {
            const auto at = pair[0].get<std::int64_t>();
            for (const std::int64_t shift : {-3600, -1, 0, 3599})
                if (at + shift >= from)
                    dates.push_back(Date::fromUnix(static_cast<double>(at + shift)));
        }
    }
    // A sample every half hour over the first two days covers each hour's reading, both markers
    // and the hour-0 cases of k, h and K.
    for (std::int64_t at = from; at < from + 2 * day; at += 1800)
        dates.push_back(Date::fromUnix(static_cast<double>(at)));
    // A stride of five days and 3671 seconds moves the sampled time of day on at each step across
    // the window; the window's last second is added after it.
    for (std::int64_t at = from; at < to; at += 5 * day + 3671)
        dates.push_back(Date::fromUnix(static_cast<double>(at)));
    dates.push_back(Date::fromUnix(static_cast<double>(to - 1)));
    return dates;
}

// Fixed-width lowercase hex with the lowest nibble last: 255 gives "00000000000000ff".
std::string hex(std::uint64_t value) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return out;
}

} // namespace

DateFormatCache::DateFormatCache(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path DateFormatCache::file(const std::filesystem::path& stateDirectory) {
    return stateDirectory / cacheName;
}

std::string DateFormatCache::check(const JSON& entry) {
    // The hash covers the entry without its own check key, so it can be worked out again over a
    // stored entry and compared.
    JSON rest = entry;
    rest.erase("check");
    // FNV-1a, 64 bits: damage shows; the file is the user's own, so no secret is needed.
    std::uint64_t hash = 14'695'981'039'346'656'037ull;
    // The hash runs over rest.dump(), so an entry passes only when it dumps to the same text as
    // when its check was made.
    for (const unsigned char c : rest.dump()) {
        hash ^= c;
        hash *= 1'099'511'628'211ull;
    }
    return hex(hash);
}

const JSON* DateFormatCache::entry(const Calendar& calendar) const {
    // The file is read only on the first lookup; later changes on disk are not seen until remember
    // replaces the list.
    if (!m_entries) {
        m_entries = readEntries(m_file);
        m_checked.clear();
    }
    // Sizes the verdict list to the entries after a reload; new slots stay unknown until their
    // entry is looked at.
    m_checked.resize(m_entries->size());
    for (std::size_t index = 0; index < m_entries->size(); ++index) {
        const JSON& entry = (*m_entries)[index];
        if (!matches(entry, calendar))
            continue;
        auto& checked = m_checked[index];
        // An entry's hash is computed once and its verdict kept; a failed check moves on to the
        // next matching entry.
        if (!checked)
            checked = entry.contains("check") && entry["check"].is_string() &&
                      entry["check"].get_ref<const std::string&>() == check(entry);
        if (*checked)
            return &entry;
    }
    return nullptr;
}

// Any exception raised by the file's contents, such as a missing key or a wrong type, means no
// answer.
std::optional<std::string> DateFormatCache::shortDateTime(Date date, const Calendar& calendar) const {
    try {
        const JSON* found = entry(calendar);
        if (found == nullptr)
            return std::nullopt;
        return formatFromEntry(*found, date, calendar);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool DateFormatCache::remember(const Calendar& calendar, Date now) const {
    try {
        // Refuses a non-finite now or one more than 1e11 seconds from 1970, so now floors into an
        // int64 and from and to stay far inside its range.
        if (!std::isfinite(now.secondsSince2001) || std::fabs(now.unixSeconds()) > 1e11)
            return false;
        const auto nowSeconds = static_cast<std::int64_t>(std::floor(now.unixSeconds()));
        const std::int64_t from = nowSeconds - windowBefore;
        const std::int64_t to = nowSeconds + windowAfter;
        auto entry = formatOf(calendar.localeIdentifier().value_or(""));
        if (!entry)
            return false;
        JSON keyed = JSON::object();
        keyed["icu"] = U_ICU_VERSION;
        keyed["locale"] = calendar.localeIdentifier().value_or("");
        keyed["zone"] = calendar.zoneKey();
        keyed.update(*entry);
        // clib entries carry no offsets: formatFromEntry asks localtime_r instead, and only in the
        // process's own zone.
        keyed["clib"] = calendar.followsCLibrary();
        keyed["from"] = from;
        keyed["to"] = to;
        if (!calendar.followsCLibrary()) {
            auto offsets = offsetsOf(calendar, from, to);
            if (!offsets)
                return false;
            keyed["offsets"] = std::move(*offsets);
        }
        // The check is stamped before sampling, so formatFromEntry is tested on exactly the entry
        // that will be written.
        keyed["check"] = check(keyed);
        // Stores nothing unless the cached path prints every sample exactly as ICU does; a sample
        // the cache cannot answer compares unequal to ICU's text and also stops the write.
        for (const Date date : samples(keyed, from, to)) {
            if (formatFromEntry(keyed, date, calendar) != oculant::shortDateTime(date, calendar))
                return false;
        }
        // The new entry goes first, so entry() finds it before older ones; older entries with the
        // same key are dropped and the rest are kept in order up to keptEntries.
        JSON entries = JSON::array({keyed});
        for (const JSON& old : readEntries(m_file)) {
            if (entries.size() < keptEntries && old.is_object() && !sameKey(old, keyed))
                entries.push_back(old);
        }
        JSON document = JSON::object();
        document["formats"] = entries;
        // If writing throws, the catch returns false and the list in memory stays as it was.
        writeFileAtomically(m_file, writeJSON(document) + "\n");
        // Adopts the written list, so the next lookup uses the new entry without reading the file
        // again; verdicts are cleared because the indices have shifted.
        m_entries = std::move(entries);
        m_checked.clear();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string shortDateTime(Date date, const Calendar& calendar, const DateFormatCache& cache) {
    if (auto text = cache.shortDateTime(date, calendar))
        return std::move(*text);
    std::string text = shortDateTime(date, calendar);
    // Learn the format unless the cache already answers for the present.
    const Date now = Date::systemNow();
    // Learns only when the cache cannot answer for the present, so a date outside the window, such
    // as one years back, does not cause relearning while now is covered.
    if (!cache.shortDateTime(now, calendar))
        cache.remember(calendar, now);
    return text;
}

} // namespace oculant
