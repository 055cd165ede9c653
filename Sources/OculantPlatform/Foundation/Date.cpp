/*
 * Converts between `Date` and ISO 8601 text in UTC by splitting Unix seconds into whole days and
 * seconds of the day, and maps days to a civil year, month and day with `daysFromCivil` and
 * `civilFromDays`; `systemNow` reads the realtime clock.
 */
#include "OculantPlatform/Foundation/Date.h"

#include "OculantPlatform/Foundation/Decimal.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace oculant {

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last in the year, so January and February belong
    // to the year before.
    y -= m <= 2;
    // Floors the division for negative years, so years -400 to -1 fall in era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of `daysFromCivil`: `z` days since 1970-01-01 become a year, a month from 1 to 12 and a
// day from 1 to 31.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly `count` digits at `pos`; false when the text is shorter or holds a sign or a
// non-digit there.
bool readFixed(std::string_view text, size_t pos, size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    const auto value = Decimal::parse<int>(text.substr(pos, count));
    if (!value)
        return false;
    out = *value;
    return true;
}

} // namespace

bool isPlausibleDateValue(double secondsSince2001) {
    return std::isfinite(secondsSince2001) && std::fabs(secondsSince2001) <= maximumDateMagnitude;
}

std::string Date::iso8601() const {
    const double unix = std::floor(unixSeconds());
    const long long total = static_cast<long long>(unix);
    long long days = total / 86400;
    long long rem = total % 86400;
    // Floors the split for instants before 1970: total -1 gives days 0 and rem -1, adjusted to day
    // -1 and 86399, which prints as 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rem / 3600, (rem / 60) % 60,
                  rem % 60);
    return buf;
}

std::optional<Date> Date::parseISO8601(std::string_view t) {
    int y, mo, d, h, mi, s;
    if (!readFixed(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !readFixed(t, 5, 2, mo) || t[7] != '-' ||
        !readFixed(t, 8, 2, d) || t[10] != 'T' || !readFixed(t, 11, 2, h) || t[13] != ':' ||
        !readFixed(t, 14, 2, mi) || t[16] != ':' || !readFixed(t, 17, 2, s))
        return std::nullopt;
    // A leap second of 60 passes; negative fields cannot reach here, since `readFixed` takes
    // digits only.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    size_t pos = 19;
    double fraction = 0;
    if (pos < t.size() && t[pos] == '.') {
        size_t start = ++pos;
        double scale = 0.1;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            fraction += (t[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A '.' must be followed by at least one digit.
        if (pos == start)
            return std::nullopt;
    }
    int offset = 0;
    if (pos < t.size() && t[pos] == 'Z') {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        int oh, om;
        const int sign = t[pos] == '-' ? -1 : 1;
        if (!readFixed(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
            !readFixed(t, pos + 4, 2, om))
            return std::nullopt;
        // The offset is local time minus UTC, so 09:00+02:00 has offset 7200 and becomes 07:00Z.
        offset = sign * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != t.size())
        return std::nullopt;
    const long long days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    long long check_y;
    unsigned check_m, check_d;
    civilFromDays(days, check_y, check_m, check_d);
    // The round trip through the day count rejects dates past the month's end: February 30 maps to
    // a day in March, so the month differs.
    if (check_m != static_cast<unsigned>(mo) || check_d != static_cast<unsigned>(d))
        return std::nullopt;
    const double unix = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s - offset) + fraction;
    return Date::fromUnix(unix);
}

Date Date::systemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

} // namespace oculant
