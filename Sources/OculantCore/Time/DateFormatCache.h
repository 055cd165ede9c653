#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// ICU's short date-time format (see DateTimeText.h) kept in a small file, so that a program can
// print a date without loading ICU: per ICU version, locale and time-zone setting, the pattern,
// the day-period markers and the zone's offsets over a window of about a year. Each entry is
// checked against ICU before it is written. The file is only a cache: whatever it cannot answer
// (no file, a damaged or foreign one, another locale, zone or ICU version, a date outside the
// window, a pattern with fields of another kind) is left to ICU. One object serves one thread.
class DateFormatCache {
public:
    explicit DateFormatCache(std::filesystem::path file);

    // The cache of a state directory.
    static std::filesystem::path file(const std::filesystem::path& stateDirectory);

    // What shortDateTime(date, calendar) shows, when the file answers; reads the file once.
    std::optional<std::string> shortDateTime(Date date, const Calendar& calendar) const;

    // Asks ICU for the calendar's format and zone offsets around `now` and stores them, unless
    // the cached form would print any of a set of instants differently from ICU. Returns whether
    // it stored them; a file that cannot be written is no fault.
    bool remember(const Calendar& calendar, Date now) const;

    // The check an entry carries in its "check" key: a hash of the rest of its text.
    static std::string check(const JSON& entry);

private:
    const JSON* entry(const Calendar& calendar) const;

    std::filesystem::path m_file;
    mutable std::optional<JSON> m_entries; // read on first need; an array, empty when unusable
    // Whether each entry's check holds, worked out the first time the entry is looked at: a
    // list of thousands of dates looks at one entry thousands of times.
    mutable std::vector<std::optional<bool>> m_checked;
};

// The instant as shortDateTime(date, calendar) shows it, from the cache when it answers; else
// from ICU, after which the cache learns the calendar's format.
std::string shortDateTime(Date date, const Calendar& calendar, const DateFormatCache& cache);

} // namespace oculant
