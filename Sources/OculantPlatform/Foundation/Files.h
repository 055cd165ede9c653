#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// A failed file operation: a fixed context text, ": " and the system's text for the error.
class FileError : public std::runtime_error {
public:
    enum class Kind { missing, notRegularFile, tooLarge, system };
    FileError(Kind kind, int errorNumber, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_errorNumber(errorNumber) {}
    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }

private:
    Kind m_kind;
    int m_errorNumber;
};

// "context: <strerror(errno)>"
std::string systemErrorText(std::string_view context, int errorNumber);

// Creates every missing directory of the chain with mode 0700; existing directories keep
// their mode. Throws FileError.
void createDirectoryChain(const std::filesystem::path& directory);

// Writes `data` to `path` atomically: a 0600 temporary file in the same directory, fsync,
// rename over the target, then mode 0600. Missing parent directories are created 0700.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data);

// Reads a regular file of at most `limit` bytes without following a final symbolic link and
// without blocking on a FIFO. Returns nothing when the file does not exist; throws FileError
// for anything that is not a regular file, is larger than the limit, or cannot be read.
std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit);

} // namespace oculant
