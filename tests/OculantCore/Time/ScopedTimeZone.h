#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "support/ScopedEnvironment.h"

#include <ctime>
#include <optional>
#include <string>

namespace oculant::test {

// The process's TZ for one test, as the C library reads it (a calendar follows the C library's
// local time for a TZ that ICU does not know), put back afterwards; and the same TZ as a
// program's entry hands it down (`user()`), for `Calendar::of`.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::optional<std::string>& value) : m_user{.timeZone = value} {
        m_environment.emplace();
        if (value)
            m_environment->set("TZ", *value);
        else
            m_environment->unset("TZ");
        ::tzset();
    }
    ~ScopedTimeZone() {
        m_environment.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // The user's environment with this TZ and nothing else set.
    const UserEnvironment& user() const { return m_user; }

private:
    UserEnvironment m_user;
    std::optional<ScopedEnvironment> m_environment;
};

} // namespace oculant::test
