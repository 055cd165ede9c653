#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace oculant {

// The application's log: subsystem "com.tarnquill.oculant", one category per component,
// written to standard error. Everything is written until a program's main sets the threshold
// from OCULANT_LOG (see `thresholdFrom`).
class Log {
public:
    enum class Level { error, info };
    // What is written: errors and decisions, errors only, or nothing.
    enum class Threshold { everything, errors, nothing };

    // OCULANT_LOG's value: "error" keeps only errors, "off" nothing; anything else, or no
    // variable (null), everything.
    static Threshold thresholdFrom(const char* variable);
    // The process's threshold; a program's main sets it once, before it starts any thread.
    static void setThreshold(Threshold threshold);

    explicit Log(std::string category) : m_category(std::move(category)) {}

    template <typename... Args> void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::error, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args> void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::info, fmt::format(format, std::forward<Args>(args)...));
    }

    void write(Level level, std::string_view message) const;

    static constexpr std::string_view subsystem = "com.tarnquill.oculant";

private:
    std::string m_category;
};

} // namespace oculant
