/*
 * Registers the bundle's font files with Qt for this process once, then reports which required
 * families Qt now lists. registerBundledFonts fills m_result under m_lock; later calls and
 * availableFamilies return that cache without rescanning. fontURLs supplies the files, .ttf then
 * .otf, sorted by normalised name.
 */
#include "OculantUI/Typography/FontRegistry.h"

#include "OculantPlatform/Foundation/Log.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>
#include <fmt/format.h>

namespace oculant {

namespace {

// NFC normalisation lets a composed and a decomposed spelling of one file name compare equal;
// std::string comparison then orders them by bytes.
std::string normalizedName(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string()).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

FontRegistry& FontRegistry::shared() {
    static FontRegistry registry;
    return registry;
}

std::vector<std::filesystem::path> FontRegistry::fontURLs(const std::filesystem::path& bundle) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const std::string_view extension : {".ttf", ".otf"}) {
        // The error_code overload makes a missing Fonts folder end this loop instead of throwing;
        // clearing it lets the next extension scan.
        for (std::filesystem::directory_iterator entry(bundle / "Fonts", error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().extension() == extension)
                files.push_back(entry->path());
        }
        error.clear();
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return normalizedName(a) < normalizedName(b);
    });
    return files;
}

std::vector<std::string> FontRegistry::registerBundledFonts(const std::filesystem::path& bundle) {
    const std::lock_guard lock(m_lock);
    // Any earlier result, incomplete or empty, is returned unchanged; registration is never
    // retried.
    if (m_result)
        return *m_result;

    const Log log("Fonts");
    bool failed = false;
    for (const auto& file : fontURLs(bundle)) {
        // Registered for this process only; nothing is installed or kept.
        if (QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) < 0) {
            log.error("font registration failed for {}", file.filename().string());
            failed = true;
        }
    }

    std::set<std::string> available;
    for (const QString& family : QFontDatabase::families())
        available.insert(family.toStdString());
    std::vector<std::string> result;
    for (const std::string_view family : families)
        if (available.contains(std::string(family)))
            result.emplace_back(family);

    const std::string names = fmt::format("{}", fmt::join(result, ", "));
    // For example, with Barlow absent the result holds two names, 2 < 3, and the error line is
    // logged even if every file registered.
    if (failed || result.size() < families.size())
        log.error("bundled fonts incomplete ({}); falling back to system fonts", names);
    else
        log.info("fonts registered: {}", names);
    m_result = result;
    return result;
}

std::optional<std::vector<std::string>> FontRegistry::availableFamilies() const {
    const std::lock_guard lock(m_lock);
    return m_result;
}

} // namespace oculant
