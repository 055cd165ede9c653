#pragma once

#include "OculantModel/Menu/AccessibilitySettingsSource.h"
#include "OculantModel/Menu/MenuSpec.h"
#include "OculantModel/Menu/StatusItemHosting.h"
#include "OculantModel/Menu/UrlOpening.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant::test {

// A status item that keeps what it was last told and counts the calls it received.
class FakeStatusItemHost final : public StatusItemHosting {
public:
    bool button = true;
    bool visible = false;
    // Whether the item had a picture each time it was put on show.
    std::vector<bool> shownWithImage;
    std::optional<GlyphImage> image;
    int imageChanges = 0;
    StatusItemTitle title;
    int fontSize = 0;
    double alpha = -1;
    std::string toolTip;
    std::optional<MenuSpec> presented;
    int presentations = 0;
    std::optional<MenuSpec> refreshedMenu;
    // Every call that changes what the item shows: pictures, titles, fonts, opacities, tooltips
    // and visibility.
    int calls = 0;

    // Whether the picture can be seen while on show; change it with `setSeen`.
    bool seen = true;

    bool hasButton() const override { return button; }
    bool canBeSeen() const override { return visible && seen; }
    void setSeen(bool value) {
        seen = value;
        if (onSeenChange)
            onSeenChange();
    }
    void setVisible(bool value) override {
        ++calls;
        visible = value;
        if (value)
            shownWithImage.push_back(image.has_value());
        if (onSeenChange)
            onSeenChange();
    }
    void setImage(const GlyphImage& picture) override {
        ++calls;
        image = picture;
        ++imageChanges;
    }
    void setTitle(const StatusItemTitle& value) override {
        ++calls;
        title = value;
    }
    void setFontSize(int points) override {
        ++calls;
        fontSize = points;
    }
    void setAlpha(double value) override {
        ++calls;
        alpha = value;
    }
    void setToolTip(const std::string& text) override {
        ++calls;
        toolTip = text;
    }
    void presentMenu(const MenuSpec& menu) override {
        presented = menu;
        ++presentations;
    }
    void refreshOpenMenu(const MenuSpec& menu) override { refreshedMenu = menu; }
};

class FakeAccessibilitySettings final : public AccessibilitySettingsSource {
public:
    bool reduce = false;
    bool solid = true;
    bool reduceMotion() const override { return reduce; }
    bool reduceTransparency() const override { return solid; }
};

class FakeUrlOpener final : public UrlOpening {
public:
    std::vector<std::string> opened;
    // What `canOpen` answers for every address.
    bool opensEverything = true;
    void open(const std::string& url) override { opened.push_back(url); }
    bool canOpen(const std::string&) const override { return opensEverything; }
};

} // namespace oculant::test
