#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace oculant {

// The application's log: subsystem "com.tarnquill.oculant", one category per component,
// written to standard error. OCULANT_LOG=error keeps only errors, OCULANT_LOG=off nothing.
class Log {
public:
    enum class Level { error, info };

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
