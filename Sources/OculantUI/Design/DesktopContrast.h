#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// What the desktop says about contrast, each fact where the desktop says it; absent where it
// says nothing.
struct ContrastHints {
    // The desktop portal's appearance setting (org.freedesktop.appearance "contrast"):
    // 0 no preference, 1 higher contrast.
    std::optional<std::uint32_t> portalContrast;
    // GNOME's accessibility setting (org.gnome.desktop.a11y.interface "high-contrast").
    std::optional<bool> gnomeHighContrast;
    // The names of the themes in use: GTK theme, icon theme, Qt style.
    std::vector<std::string> themeNames;

    friend bool operator==(const ContrastHints&, const ContrastHints&) = default;
};

// Whether the hints ask for increased contrast: any one of them saying so is enough (the portal's
// "higher contrast", GNOME's high-contrast switch, a theme whose name contains "HighContrast" in
// any case, as the high-contrast themes of GTK, GNOME and KDE are named).
bool asksIncreasedContrast(const ContrastHints& hints);

// Where the application learns the hints. Real: DesktopContrastSource (DesktopContrastSource.h);
// no stand-in: a desktop that says nothing gives empty hints; fake: FakeContrastSource in
// tests/OculantUI/Design/DesktopContrastTests.cpp.
class ContrastSource {
  public:
    virtual ~ContrastSource() = default;
    // Starts reading: `changed` gets the hints once they are known and again whenever they
    // change, on the main thread, never after the source is gone.
    virtual void start(std::function<void(const ContrastHints&)> changed) = 0;
};

// Keeps the palette's increased-contrast flag (ApplicationAppearance) with what the source says,
// for as long as it lives, and has every widget drawn again when the flag changes; once it is
// gone, contrast counts as normal again. The application makes one at start. Main thread only.
class DesktopContrast final : public QObject {
    Q_OBJECT
  public:
    explicit DesktopContrast(std::unique_ptr<ContrastSource> source, QObject* parent = nullptr);
    ~DesktopContrast() override;

    const ContrastHints& hints() const { return m_hints; }
    bool increased() const { return m_increased; }

  private:
    void follow(const ContrastHints& hints);

    std::unique_ptr<ContrastSource> m_source;
    ContrastHints m_hints;
    bool m_increased = false;
};

} // namespace oculant
