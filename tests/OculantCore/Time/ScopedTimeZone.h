#pragma once

#include "support/ScopedEnvironment.h"

#include <ctime>
#include <optional>
#include <string>

namespace oculant::test {

// The process's TZ for one test, as the C library reads it; put back afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::optional<std::string>& value) {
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

private:
    std::optional<ScopedEnvironment> m_environment;
};

} // namespace oculant::test
