/*
 * Defines GlyphTile, a button that paints a glyph preview above its title, and MenuBarPage, which
 * lays out one tile per glyph, the custom glyph panel and a group of bound appearance controls.
 * Clicking a tile stores MenuBarContent::pressingTile's result through changeSettings. refresh
 * reads the model back to mark the selected tile and to enable or disable the dependent pickers. A
 * QTimer runs only between showEvent and hideEvent and calls showPreviewFrames, which picks each
 * glyph's frame for the environment's current time and loads it from the glyph images, tinted with
 * the ink colour.
 */
#include "OculantUI/Settings/MenuBarPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/MenuBarContent.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/CustomGlyphSettingsView.h"
#include "OculantUI/Settings/GlyphPreview.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace oculant {

namespace {

// tilePadding is the margin on every side of a tile's content; tileSpacing is both the gap between
// picture and title and the gap between tiles in the row.
constexpr int tilePadding = 12;
constexpr int tileSpacing = 10;

} // namespace

GlyphTile::GlyphTile(Glyph glyph, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph) {
    setObjectName(QStringLiteral("glyphTile-") + qs(rawValue(glyph)));
    setText(qs(label(glyph)));
    setAccessibleName(text());
    setFont(SettingsTheme::sans(11, DesignFont::Weight::regular));
    // Tiles expand horizontally but not vertically; together with stretch 1 in the row, they share
    // the row's width equally.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void GlyphTile::setSelected(bool selected) {
    // Returning early skips a redundant accessibility update and repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void GlyphTile::showFrame(const std::optional<QPixmap>& picture) {
    // A nullopt becomes a null pixmap, which paintEvent skips, so a failed load blanks the tile
    // rather than keeping the old frame.
    m_picture = picture.value_or(QPixmap());
    update();
}

// The content is at least 32 px wide, or the title's width if wider, above a 30 px picture. For
// example, a 40 px title with a 14 px line gives 24+40 = 64 by 24+30+10+14 = 78.
QSize GlyphTile::sizeHint() const {
    const QFontMetrics metrics(font());
    return {tilePadding * 2 + std::max(32, metrics.horizontalAdvance(text())),
            tilePadding * 2 + 30 + tileSpacing + metrics.height()};
}

void GlyphTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Insetting by half a pixel puts the 1 px outline on pixel centres, so it is not clipped at
    // the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QColor primary = DesignPalette::ink().resolve();
    // Only a selected tile gets a background: an 8% ink fill and a control-coloured outline.
    if (m_selected) {
        QColor fill = primary;
        fill.setAlphaF(0.08f);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(SettingsTheme::control().resolve(), 1));
        painter.drawPath(shape);
    }
    const QFontMetrics metrics(font());
    const int contentHeight = 30 + tileSpacing + metrics.height();
    // This centres the picture-plus-title block vertically; a 78 px tile with a 14 px line gives
    // content 54 and top 12.
    const int top = (height() - contentHeight) / 2;
    if (!m_picture.isNull())
        painter.drawPixmap(QRect((width() - 32) / 2, top, 32, 30), m_picture);
    painter.setPen(primary);
    painter.setFont(font());
    painter.drawText(QRect(0, top + 30 + tileSpacing, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}

MenuBarPage::MenuBarPage(std::weak_ptr<AppModel> model, Environment environment, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("menuBarPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* glyphs = new SettingsGroup(QString::fromUtf8(MenuBarContent::glyphEyebrow), std::nullopt, this);
    glyphs->setObjectName(QStringLiteral("menuBarGlyphs"));
    auto* tileRow = new QWidget;
    tileRow->setObjectName(QStringLiteral("menuBarTiles"));
    auto* tileLayout = new QHBoxLayout(tileRow);
    tileLayout->setContentsMargins(0, 10, 0, 10);
    tileLayout->setSpacing(tileSpacing);
    for (const Glyph glyph : allGlyphs) {
        auto* tile = new GlyphTile(glyph, tileRow);
        // glyph is captured by value, so each tile applies its own glyph.
        connect(tile, &QAbstractButton::clicked, this, [this, glyph] {
            changeSettings(m_model, [glyph](AppSettings& settings) {
                settings = MenuBarContent::pressingTile(settings, glyph);
            });
        });
        m_tiles.push_back(tile);
        tileLayout->addWidget(tile, 1);
    }
    glyphs->addRow(tileRow);
    layout->addWidget(glyphs);

    m_customPanel = new CustomGlyphSettingsView(m_model, m_environment.filePicker, this);
    layout->addWidget(m_customPanel);

    auto* appearance = new SettingsGroup(QString::fromUtf8(MenuBarContent::appearanceEyebrow), std::nullopt, this);
    appearance->setObjectName(QStringLiteral("menuBarAppearance"));
    // This overload takes a fixed item list, while the format picker below takes a function of the
    // settings.
    m_motion = bindPicker(m_model, QStringLiteral("Animation"), QStringLiteral("menuBarAnimation"),
                          MenuBarContent::motionItems(), &AppSettings::motion);
    addSettingsRow(*appearance, QStringLiteral("Animation"),
                   QStringLiteral("Custom and Cat cans icons stay still. Reduce Motion always uses a still frame."),
                   {m_motion.control});
    m_countdown = bindSwitch(m_model, QStringLiteral("Show session time"), QStringLiteral("menuBarCountdown"),
                             &AppSettings::countdown);
    addSettingsRow(*appearance, QStringLiteral("Show session time"), QString(), {m_countdown.control});
    // The format items depend on the stored seconds choice, so they are supplied as a function of
    // the settings.
    m_format = bindPicker<CountdownFormat>(
        m_model, QStringLiteral("Time format"), QStringLiteral("menuBarTimeFormat"),
        [](const AppSettings& settings) { return MenuBarContent::formatItems(settings.countdownSeconds); },
        &AppSettings::countdownFormat);
    addSettingsRow(*appearance, QStringLiteral("Time format"), QString(), {m_format.control});
    m_seconds = bindPicker(m_model, QStringLiteral("Seconds"), QStringLiteral("menuBarSeconds"),
                           MenuBarContent::secondsItems(), &AppSettings::countdownSeconds);
    addSettingsRow(*appearance, QStringLiteral("Seconds"),
                   QStringLiteral("Format default preserves the usual display. Clock without seconds uses "
                                  "hours:minutes."),
                   {m_seconds.control});
    m_hourCycle = bindPicker(m_model, QStringLiteral("End-time clock"), QStringLiteral("menuBarHourCycle"),
                             MenuBarContent::hourCycleItems(), &AppSettings::countdownHourCycle);
    addSettingsRow(*appearance, QStringLiteral("End-time clock"),
                   QStringLiteral("Only changes end time, not countdown durations."), {m_hourCycle.control});
    m_textSize = bindPicker(m_model, QStringLiteral("Time text size"), QStringLiteral("menuBarTextSize"),
                            MenuBarContent::textSizeItems(), &AppSettings::countdownTextSize);
    auto* textSize = addSettingsRow(*appearance, QStringLiteral("Time text size"),
                                    QStringLiteral("Time beside the menu bar icon."), {m_textSize.control});
    textSize->setObjectName(QStringLiteral("menuBarTextSizeRow"));
    // Visibility is set once here from the environment; refresh never changes it.
    textSize->setVisible(m_environment.statusItemShowsText);
    // Dim-idle is bound through a getter and setter rather than a member pointer, because
    // MenuBarContent derives and writes the value.
    m_dimIdle = bindSwitch(
        m_model, QStringLiteral("Dim the glyph when idle"), QStringLiteral("menuBarDimIdle"),
        [](const AppSettings& settings) { return MenuBarContent::dimIdle(settings); },
        [](AppSettings& settings, bool dim) { settings = MenuBarContent::settingDimIdle(settings, dim); });
    addSettingsRow(*appearance, QStringLiteral("Dim the glyph when idle"), QString(), {m_dimIdle.control});
    layout->addWidget(appearance);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("menuBarPreviewTimer"));
    // previewTick is in seconds and becomes milliseconds, truncated: 0.75 gives 750.
    m_timer->setInterval(static_cast<int>(MenuBarContent::previewTick * 1000));
    connect(m_timer, &QTimer::timeout, this, [this] { showPreviewFrames(); });
    // Frames are drawn once now, so the tiles have pictures before the timer's first tick.
    showPreviewFrames();
    refresh();
}

void MenuBarPage::showPreviewFrames() {
    // An empty reduceMotion function counts as false.
    const bool reduceMotion = m_environment.reduceMotion && m_environment.reduceMotion();
    // One timestamp serves every tile, so all tiles show the same moment.
    const Date now = m_environment.now();
    const QColor tint = DesignPalette::ink().resolve();
    for (auto* tile : m_tiles) {
        std::optional<QPixmap> picture;
        // Without glyph images the picture stays empty, and each tile is blanked.
        if (m_environment.glyphImages) {
            const auto frame = MenuBarContent::previewFrame(tile->glyph(), now, reduceMotion);
            if (const auto image = m_environment.glyphImages->image(tile->glyph(), frame))
                picture = glyphPreview(*image, tint);
        }
        tile->showFrame(picture);
    }
}

// The previews move only while they can be seen.
void MenuBarPage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    // The current frame is shown before the timer restarts, so a re-shown page does not wait a
    // tick with a stale frame.
    showPreviewFrames();
    m_timer->start();
}

void MenuBarPage::hideEvent(QHideEvent* event) {
    m_timer->stop();
    SettingsPageView::hideEvent(event);
}

void MenuBarPage::refresh() {
    const auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    for (auto* tile : m_tiles)
        tile->setSelected(MenuBarContent::tileSelected(settings, tile->glyph()));
    // The second argument enables or disables the control; the motion picker follows
    // animationEnabled.
    m_motion.show(settings, MenuBarContent::animationEnabled(settings));
    m_countdown.show(settings);
    // One flag governs the format, seconds and text-size pickers; the hour cycle has its own
    // condition.
    const bool choices = MenuBarContent::countdownChoicesEnabled(settings);
    m_format.show(settings, choices);
    m_seconds.show(settings, choices);
    m_hourCycle.show(settings, MenuBarContent::hourCycleEnabled(settings));
    m_textSize.show(settings, choices);
    m_dimIdle.show(settings);
    // The custom glyph panel is refreshed along with the page, since it reads the same model.
    m_customPanel->refresh();
}

} // namespace oculant
