/*
 * Writes the log's lines to standard error under one process-wide threshold. setThreshold stores
 * the threshold, usually taken from thresholdFrom, and every Log's write reads it before
 * formatting a line.
 */
#include "OculantPlatform/Foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace oculant {

namespace {
std::atomic<Log::Threshold> processThreshold{Log::Threshold::everything};
} // namespace

Log::Threshold Log::thresholdFrom(const char* variable) {
    if (!variable)
        return Threshold::everything;
    // Only exact lowercase values count: "ERROR" or "Off" leaves everything written.
    if (std::strcmp(variable, "off") == 0)
        return Threshold::nothing;
    if (std::strcmp(variable, "error") == 0)
        return Threshold::errors;
    return Threshold::everything;
}

void Log::setThreshold(Threshold threshold) {
    processThreshold.store(threshold, std::memory_order_relaxed);
}

void Log::write(Level level, std::string_view message) const {
    const Threshold threshold = processThreshold.load(std::memory_order_relaxed);
    if (threshold == Threshold::nothing || (threshold == Threshold::errors && level != Level::error))
        return;
    // One mutex shared by every Log keeps each line in one fwrite, so lines from different threads
    // never interleave.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // For category "Store", an error comes out as "com.tarnquill.oculant[Store] error: message".
    const auto line = fmt::format("{}[{}] {}: {}\n", subsystem, m_category, level == Level::error ? "error" : "info",
                                  message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace oculant
