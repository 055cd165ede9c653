#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// A failure of the history store (or of the model's history) that the user is shown as is.
class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }

    static constexpr const char* tooLarge = "Saved history exceeds its size limit.";
    static constexpr const char* invalidRecords = "Saved history contains invalid records.";
};

} // namespace oculant
