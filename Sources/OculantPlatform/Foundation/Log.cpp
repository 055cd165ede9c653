#include "OculantPlatform/Foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace oculant {

namespace {
int threshold() {
    static const int value = [] {
        const char* setting = std::getenv("OCULANT_LOG");
        if (!setting)
            return 2;
        if (std::strcmp(setting, "off") == 0)
            return 0;
        if (std::strcmp(setting, "error") == 0)
            return 1;
        return 2;
    }();
    return value;
}
} // namespace

void Log::write(Level level, std::string_view message) const {
    const int needed = level == Level::error ? 1 : 2;
    if (threshold() < needed)
        return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const auto line = fmt::format("{}[{}] {}: {}\n", subsystem, m_category, level == Level::error ? "error" : "info",
                                  message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace oculant
