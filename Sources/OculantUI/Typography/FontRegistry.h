#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Makes the font files of the resource bundle's "Fonts" folder usable by this process, once,
// and records which of the three required families the process can now use. The application
// has one (`shared()`); its state never changes after the first registration, complete or not.
class FontRegistry {
public:
    static constexpr std::array<std::string_view, 3> families{"Barlow Condensed", "Barlow", "JetBrains Mono"};
    // The PostScript names of the sans role, by weight: regular, medium, semibold.
    static constexpr std::array<std::string_view, 3> sansNames{"Barlow-Regular", "Barlow-Medium", "Barlow-SemiBold"};

    static FontRegistry& shared();

    // Registers the bundle's font files for this process if nothing has been registered yet,
    // then returns the required families available (in the order of `families`), also those
    // the system has anyway. Logs a failed file and an incomplete result. Safe on any thread: a
    // concurrent caller waits for the registration and sees its result.
    std::vector<std::string> registerBundledFonts(const std::filesystem::path& bundle);
    // The result of the registration; nothing before it.
    std::optional<std::vector<std::string>> availableFamilies() const;

    // The "ttf" and "otf" files directly in the bundle's "Fonts" folder, sorted by file name
    // (byte order of the NFC-normalised names, so upper case comes first).
    static std::vector<std::filesystem::path> fontURLs(const std::filesystem::path& bundle);

private:
    mutable std::mutex m_lock;
    std::optional<std::vector<std::string>> m_result;
};

} // namespace oculant
