#pragma once

#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Design/CountdownTextSize.h"
#include "OculantServices/Glyphs/Glyph.h"
#include "OculantUI/Settings/SettingsBinding.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace oculant {

class BuiltInGlyphImages;
class CustomGlyphSettingsView;
class FilePicking;

// One of the GLYPH group's tiles: the glyph's preview over its title, filled and outlined while
// selected. Pressing it chooses the glyph.
class GlyphTile final : public QAbstractButton {
    Q_OBJECT
public:
    GlyphTile(Glyph glyph, QWidget* parent = nullptr);
    Glyph glyph() const { return m_glyph; }
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    // The frame on show; empty when its picture could not be loaded.
    void showFrame(const std::optional<QPixmap>& picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph m_glyph;
    bool m_selected = false;
    QPixmap m_picture;
};

// The Menu Bar page: four live glyph tiles, the CUSTOM PNG panel and the appearance rows. The
// tiles move on every 0.75 s while the page is shown, each showing the frame of the clock time
// (seconds since 2001), so they run in step across rebuilds.
class MenuBarPage final : public SettingsPageView {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<BuiltInGlyphImages> glyphImages;
        std::function<bool()> reduceMotion;
        std::shared_ptr<FilePicking> filePicker;
        std::function<Date()> now = [] { return Date::systemNow(); };
        // Whether the tray host draws the session time beside the icon. No host here does (the
        // time goes to the tooltip and the menu), so the row that sizes that text is left out
        // unless one says it draws it.
        bool statusItemShowsText = false;
    };

    MenuBarPage(std::weak_ptr<AppModel> model, Environment environment, QWidget* parent = nullptr);
    void refresh() override;

    const std::vector<GlyphTile*>& tiles() const { return m_tiles; }
    QTimer* previewTimer() const { return m_timer; }
    // Shows the frame of the current moment on every tile.
    void showPreviewFrames();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::weak_ptr<AppModel> m_model;
    Environment m_environment;
    std::vector<GlyphTile*> m_tiles;
    QTimer* m_timer = nullptr;
    CustomGlyphSettingsView* m_customPanel = nullptr;
    BoundPicker<Motion> m_motion;
    BoundSwitch m_countdown;
    BoundPicker<CountdownFormat> m_format;
    BoundPicker<CountdownSeconds> m_seconds;
    BoundPicker<CountdownHourCycle> m_hourCycle;
    BoundPicker<CountdownTextSize> m_textSize;
    BoundSwitch m_dimIdle;
};

} // namespace oculant
