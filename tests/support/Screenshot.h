#pragma once

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace oculant::test {

// The screenshots' folder under the build folder.
inline const std::filesystem::path screenshots =
    std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";

// Whether a picture shows anything: at least `minimumColours` distinct pixel values.
inline bool looksBlank(const QImage& image, int minimumColours = 3) {
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return true;
    std::set<QRgb> colours;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            colours.insert(argb.pixel(x, y));
            if (static_cast<int>(colours.size()) >= minimumColours)
                return false;
        }
    return true;
}

// Saves `image` as `name`.png in `directory` (and, when OCULANT_SCREENSHOT_DIR names a folder,
// a copy there for a person to look at); fails the test when the picture is blank.
inline testing::AssertionResult saveScreenshot(const QImage& image, const std::filesystem::path& directory,
                                               const std::string& name) {
    if (looksBlank(image))
        return testing::AssertionFailure() << name << ": the picture is blank";
    const auto path = directory / (name + ".png");
    if (!image.save(QString::fromStdString(path.string()), "PNG"))
        return testing::AssertionFailure() << "couldn't write " << path;
    if (const char* extra = std::getenv("OCULANT_SCREENSHOT_DIR"); extra && *extra)
        image.save(QString::fromStdString((std::filesystem::path(extra) / (name + ".png")).string()), "PNG");
    return testing::AssertionSuccess();
}

inline testing::AssertionResult saveScreenshot(QWidget& widget, const std::filesystem::path& directory,
                                               const std::string& name) {
    widget.ensurePolished();
    widget.adjustSize();
    return saveScreenshot(widget.grab().toImage(), directory, name);
}

} // namespace oculant::test
