/*
 * Drives the tray status item and the awake menu through the Qt objects they render. Menus come
 * from renderMenu applied to an AwakeMenu spec. That spec is built from a model whose state is
 * seeded beforehand: an EngineSnapshot is saved to the fixture's state path before make(). Tray
 * pictures come from TrayStatusItemHost, from StatusItem or straight from drawStatusItem, and they
 * are compared pixel by pixel or by QIcon cache key. Local helpers list menu rows, find the
 * bounding box of ink, send a tooltip hover and capture Qt's log messages. Tests that change the
 * application palette or font set them back before they end, and several tests save screenshots.
 */
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantModel/Menu/AwakeMenu.h"
#include "OculantModel/Menu/MenuBarController.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"
#include "OculantUI/MenuBar/AwakeMenuRenderer.h"
#include "OculantUI/MenuBar/StatusItem.h"
#include "OculantUI/MenuBar/TrayStatusItemHost.h"
#include "OculantUI/Settings/SettingsStyle.h"
#include "support/AppModelFixture.h"
#include "support/BuiltBundle.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <QHelpEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace oculant;
using namespace oculant::test;

namespace {

// Flattens a menu's rows into their texts in order, with each separator as "---", so a whole menu
// compares with one QStringList. A submenu row contributes only its own title.
QStringList texts(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

// Returns the first row whose text equals `text` exactly, doubled "&" included, or nullptr.
// Callers that dereference the result without a check rely on the row being present.
QAction* action(const QMenu& menu, const QString& text) {
    for (QAction* candidate : menu.actions())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// The bounding box of the pixels of `image` with some ink (alpha of a quarter or more) that
// `counts` accepts; a null rectangle when there are none.
QRect trayTestInkBox(const QImage& image, const std::function<bool(const QColor&)>& counts) {
    // Converting to unpremultiplied ARGB32 gives one pixel layout whatever the source format, so
    // the alpha and colour thresholds mean the same for every image.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = QColor::fromRgba(plain.pixel(x, y));
            // 64 out of 255 is the quarter. Each accepted pixel is joined into the box by union,
            // so an image with no such pixel leaves `box` null.
            if (pixel.alpha() >= 64 && counts(pixel))
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The attention mark's orange, at any opacity; the glyph is drawn in grey tones.
bool trayTestIsMark(const QColor& pixel) { return pixel.red() > pixel.blue() + 60; }

// The tooltip a menu shows while the pointer rests on `row`; empty when it shows none.
QString trayTestHoverTip(QMenu& menu, QAction& row) {
    // Lays the menu out first, so actionGeometry gives the row's real place even in a menu that
    // was never shown.
    menu.adjustSize();
    const QPoint at = menu.actionGeometry(&row).center();
    // A ToolTip help event at the row's centre, in widget and global coordinates. This is what
    // QMenu receives when the pointer rests there.
    QHelpEvent event(QEvent::ToolTip, at, menu.mapToGlobal(at));
    QApplication::sendEvent(&menu, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    // Hides the tooltip after reading it, so one call's tip cannot be read by the next call.
    QToolTip::hideText();
    return text;
}

// Qt's warnings while it lives.
struct TrayTestMessages {
    // Set by the constructor and cleared by the destructor. The static handler appends only while
    // it is set.
    static inline QStringList* current = nullptr;
    QStringList all;
    // The handler that was installed before this one. It is put back on destruction so later code
    // logs as before.
    QtMessageHandler previous;
    TrayTestMessages() : previous(qInstallMessageHandler(&TrayTestMessages::handle)) { current = &all; }
    ~TrayTestMessages() {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    // Not copyable: a copy's destructor would reinstall the old handler and clear `current` a
    // second time.
    TrayTestMessages(const TrayTestMessages&) = delete;
    TrayTestMessages& operator=(const TrayTestMessages&) = delete;
    // Records every message type, not only warnings, and ignores the context.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (current)
            current->append(message);
    }
    // Counts the captured messages that contain `text` as a case-sensitive substring.
    int matching(const char* text) const {
        return static_cast<int>(all.filter(QString::fromLatin1(text)).size());
    }
};

// A model with a manual hold whose label needs care in menus and tooltips.
struct MenuUIFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
    MenuUIFixture() {
        // The 1500 here matches the "25m" the tests below expect. The label carries an "&" and
        // markup so that escaping is exercised.
        Hold hold = savedHold(HoldSource::manual, 1500, "R&D <b>build</b>");
        EngineSnapshot snapshot;
        snapshot.holds.push_back(hold);
        // The snapshot is written before make(), so the model starts with the hold already in
        // place.
        StateStore(state.path()).save(snapshot);
        model = make();
    }
};

} // namespace

TEST(StatusItemUI, TheAwakeMenuRendersItsRowsAsTheyStand) {
    MenuUIFixture f;
    AwakeMenuActions actions;
    int quits = 0;
    actions.quit = [&] { ++quits; };
    // The spec carries the quit action. Rendering it yields a QMenu that the test owns through
    // unique_ptr.
    const MenuSpec spec = AwakeMenu::make(f.model, actions);
    std::unique_ptr<QMenu> menu(renderMenu(spec));

    EXPECT_EQ(texts(*menu), (QStringList{"Awake for 25m more", "---", "Stop", "Keep awake for", "Awake reasons",
                                         "Extend", "Allow display sleep for R&&D <b>build</b>",
                                         "Work with lid closed for R&&D <b>build</b>", "---", "Quit Oculant"}))
        << "labels keep their text: \"&\" doubled, markup shown as it is";
    EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "the status line is not a command";
    EXPECT_TRUE(action(*menu, "Stop")->isEnabled());
    EXPECT_EQ(action(*menu, "Stop")->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    QAction* displaySleep = action(*menu, "Allow display sleep for R&&D <b>build</b>");
    EXPECT_TRUE(displaySleep->isCheckable());
    EXPECT_TRUE(displaySleep->isChecked());
    const QMenu* reasons = action(*menu, "Awake reasons")->menu();
    ASSERT_NE(reasons, nullptr);
    EXPECT_EQ(texts(*reasons), QStringList{"Stop R&&D <b>build</b> (25m left)"});

    // Triggering the rendered row runs the spec's quit action, and `quits` counts it.
    action(*menu, "Quit Oculant")->trigger();
    EXPECT_EQ(quits, 1);

    // An open menu follows the model's status.
    f.model->holds().stopAll();
    // A copy of the spec is refreshed and applied to the menu already rendered, which checks that
    // the existing QMenu changes in place.
    MenuSpec refreshed = spec;
    AwakeMenu::refreshStatus(refreshed, *f.model);
    refreshRenderedMenu(*menu, refreshed);
    EXPECT_EQ(menu->actions()[0]->text(), "Sleeping normally");
    // Once nothing holds, the menu offers "Keep Awake" instead of the rows of an active hold.
    EXPECT_NE(action(*menu, "Keep Awake"), nullptr);

    EXPECT_TRUE(saveScreenshot(*menu, f.state.path(), "awake-menu"));
}

TEST(StatusItemUI, ToolTipsShowTheirTextAsItStands) {
    struct Case {
        std::string text;
        QString shown;
    };
    for (const Case& c : {Case{"Oculant: Sleeping normally", "Oculant: Sleeping normally"},
                          Case{"Oculant: Awake. <b>R&D</b>", "Oculant: Awake. <b>R&D</b>"}}) {
        // plainToolTip must yield text that Qt reads as rich text, so a literal "<b>" or "&"
        // displays as typed only if it was escaped. The QTextDocument round trip checks the plain
        // text that is displayed.
        const QString tip = plainToolTip(c.text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << "read as markup, so the escapes count";
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), c.shown);
    }
}

TEST(StatusItemUI, TheTrayPictureKeepsItsGlyphWholeBesideTheMark) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto glyph = images.image(Glyph::bugEyes, "on0");
    ASSERT_TRUE(glyph);
    const QColor tint(Qt::black);
    const QColor orange(255, 149, 0);

    // The look's fields are the image, the attention mark and the opacity: here the glyph, mark
    // on, fully opaque.
    StatusItemLook look{glyph, true, 1.0};
    const QImage full = drawStatusItem(look, tint, orange, 44);
    EXPECT_EQ(full.size(), QSize(44, 44)) << "a square, whatever it shows";
    bool hasOrange = false;
    int brightestAlpha = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            const QColor pixel = full.pixelColor(x, y);
            // An opaque pixel with high red, middling green and low blue counts as the orange
            // (255, 149, 0) after blending.
            hasOrange |= pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 200 &&
                         pixel.blue() < 60;
            brightestAlpha = std::max(brightestAlpha, pixel.alpha());
        }
    EXPECT_TRUE(hasOrange) << "the attention mark";
    // An undimmed look must reach alpha 255 somewhere, so nothing on the drawing path dims it.
    EXPECT_EQ(brightestAlpha, 255);

    // Dimmed: nothing above half opacity, still a square.
    look = {glyph, false, 0.5};
    const QImage dim = drawStatusItem(look, tint, orange, 22);
    EXPECT_EQ(dim.size(), QSize(22, 22));
    int dimmest = 0;
    for (int y = 0; y < dim.height(); ++y)
        for (int x = 0; x < dim.width(); ++x)
            dimmest = std::max(dimmest, dim.pixelColor(x, y).alpha());
    EXPECT_GT(dimmest, 0);
    // Alpha above 0 shows the glyph was still drawn. At most 128, about half of 255, shows the 0.5
    // opacity was applied.
    EXPECT_LE(dimmest, 128);
}

TEST(StatusItemUI, TheTrayGlyphKeepsItsSizeWithCountdownAndMark) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const QColor orange = DesignPalette::orange().resolve();
    struct Look {
        const char* name;
        StatusItemTitle title;
    };
    // A title is {attentionMark, text}. The four looks cover each mix of countdown and mark.
    const Look looks[] = {{"plain", {}},
                          {"countdown", {false, " 1:29:59"}},
                          {"mark", {true, ""}},
                          {"countdown and mark", {true, " 1:29:59"}}};
    for (const Glyph glyph : allGlyphs) {
        const auto image = images.image(glyph, std::string(stillFrame(glyph)));
        ASSERT_TRUE(image) << rawValue(glyph);
        for (const int size : {16, 22, 32}) {
            SCOPED_TRACE(std::string(rawValue(glyph)) + " at " + std::to_string(size) + " px");
            // Where the glyph's own ink lands when it fills its place in the square.
            const GlyphBitmap& source = image->representations.at(size <= 16 ? 0 : 1);
            const QRect ink = trayTestInkBox(toQImage(source), [](const QColor&) { return true; });
            const QRect place = trayGlyphRect(size);
            ASSERT_EQ(place.width(), size) << "the glyph is as wide as the icon";
            // Scale from the source bitmap to the glyph's place. For example, a 32 px wide source
            // placed at 16 px gives 0.5.
            const double scale = static_cast<double>(place.width()) / source.width;
            // Floors the start and ceils the end one past the last pixel, so the box covers every
            // pixel the scaled ink may touch. With scale 0.5, ink in columns 4..27 gives floor(2)
            // to ceil(14)-1, that is 2..13.
            const QRect expected(QPoint(static_cast<int>(std::floor(ink.left() * scale)),
                                        place.top() + static_cast<int>(std::floor(ink.top() * scale))),
                                 QPoint(static_cast<int>(std::ceil((ink.right() + 1) * scale)) - 1,
                                        place.top() + static_cast<int>(std::ceil((ink.bottom() + 1) * scale)) - 1));
            for (const Look& look : looks) {
                SCOPED_TRACE(look.name);
                TrayStatusItemHost host;
                host.setVisible(true);
                host.setImage(*image);
                host.setTitle(look.title);
                // Asks for the pixmap at device ratio 1.0, so the image is exactly size by size
                // pixels.
                const QImage icon = host.trayIcon().icon().pixmap(QSize(size, size), 1.0).toImage();
                ASSERT_EQ(icon.size(), QSize(size, size));
                // Counts only ink that is not orange, so the mark cannot widen the glyph's box.
                // The one-pixel tolerances absorb rounding in the scaled drawing.
                const QRect glyphInk = trayTestInkBox(icon, [](const QColor& c) { return !trayTestIsMark(c); });
                EXPECT_LE(std::abs(glyphInk.left() - expected.left()), 1) << glyphInk.left() << " " << expected.left();
                EXPECT_LE(std::abs(glyphInk.top() - expected.top()), 1) << glyphInk.top() << " " << expected.top();
                EXPECT_LE(std::abs(glyphInk.right() - expected.right()), 1)
                    << glyphInk.right() << " " << expected.right();
                EXPECT_LE(std::abs(glyphInk.bottom() - expected.bottom()), 1)
                    << glyphInk.bottom() << " " << expected.bottom();
                const QRect markInk = trayTestInkBox(icon, trayTestIsMark);
                // The mark appears exactly when the title asks for it. A countdown alone adds no
                // ink.
                EXPECT_EQ(!markInk.isNull(), look.title.attentionMark);
                if (look.title.attentionMark) {
                    // A small dot in the top right corner, a third of the icon across at most.
                    EXPECT_LE(markInk.width(), (size + 2) / 3);
                    // Flush with the corner: the right column is size-1 and the top row is 0.
                    EXPECT_EQ(markInk.right(), size - 1);
                    EXPECT_EQ(markInk.top(), 0);
                    // The mark's centre pixel must equal the palette's orange exactly, so the mark
                    // is opaque at its centre.
                    EXPECT_EQ(QColor(icon.pixel(markInk.center())).rgb(), orange.rgb());
                }
            }
        }
    }
}

TEST(StatusItemUI, TheTrayDrawsEachMotionFrameOnce) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto first = images.image(Glyph::bugEyes, "on0");
    const auto second = images.image(Glyph::bugEyes, "on1");
    ASSERT_TRUE(first && second);
    // The two frames must differ, or the distinct cache keys below would prove nothing.
    ASSERT_NE(*first, *second);
    TrayStatusItemHost host;
    host.setVisible(true);
    // cacheKey identifies the QIcon handed to the tray. An equal key means a kept icon was reused
    // and not drawn anew.
    auto shown = [&host] { return host.trayIcon().icon().cacheKey(); };

    host.setTitle({false, " 5m"});
    host.setImage(*first);
    const qint64 firstKey = shown();
    host.setImage(*second);
    const qint64 secondKey = shown();
    EXPECT_NE(firstKey, secondKey);
    // drawnIcons counts drawings. From here on, showing either frame again must reuse its kept
    // picture.
    const int drawn = host.drawnIcons();
    host.setImage(*first);
    EXPECT_EQ(shown(), firstKey) << "a frame shown before is not drawn again";
    host.setImage(*second);
    EXPECT_EQ(shown(), secondKey);
    EXPECT_EQ(host.drawnIcons(), drawn);

    // The countdown and its size are not drawn: the same picture, and the tray is not touched.
    const int changes = host.iconChanges();
    host.setTitle({false, " 4m"});
    host.setFontSize(11);
    host.setImage(*second);
    EXPECT_EQ(shown(), secondKey);
    EXPECT_EQ(host.iconChanges(), changes);
    EXPECT_EQ(host.drawnIcons(), drawn);

    // Another opacity or the mark is another picture, and the earlier one is kept.
    host.setAlpha(0.5);
    EXPECT_NE(shown(), secondKey);
    host.setAlpha(1);
    EXPECT_EQ(shown(), secondKey);
    host.setTitle({true, " 4m"});
    EXPECT_NE(shown(), secondKey);
    host.setTitle({false, " 4m"});
    EXPECT_EQ(shown(), secondKey);
    // Two more drawings: one at 0.5 opacity and one with the mark. Each return to the earlier look
    // reused its kept picture.
    EXPECT_EQ(host.drawnIcons(), drawn + 2);

    // More pictures than are kept: the oldest are drawn again, the newest are not.
    for (int step = 1; step <= 40; ++step)
        host.setAlpha(step / 100.0);
    // After forty new opacities from 0.01 to 0.40, the oldest kept pictures have been dropped and
    // the newest are still kept.
    const qint64 last = shown();
    const int before = host.drawnIcons();
    // 0.39 and 0.40 were the last two drawn, so both are still kept and cost nothing.
    host.setAlpha(0.39);
    host.setAlpha(0.40);
    EXPECT_EQ(shown(), last);
    EXPECT_EQ(host.drawnIcons(), before);
    // 0.01 was the first of the forty. It has been dropped, so showing it again costs one drawing.
    host.setAlpha(0.01);
    EXPECT_EQ(host.drawnIcons(), before + 1);
}

// A hidden item draws nothing; shown, it gets its icon before the tray shows it, so Qt never
// has an item without an icon to show.
TEST(StatusItemUI, TheTrayShowsItsItemOnlyWithItsIcon) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto glyph = images.image(Glyph::bugEyes, "off");
    ASSERT_TRUE(glyph);
    // Captures Qt's messages, so the end of the test can check that none says "No Icon set".
    TrayTestMessages messages;

    TrayStatusItemHost host;
    // The image, mark and opacity set while the item is hidden are only recorded. The picture
    // waits until the item is shown.
    host.setImage(*glyph);
    host.setTitle({true, ""});
    host.setAlpha(0.5);
    EXPECT_EQ(host.drawnIcons(), 0) << "hidden: nothing drawn";
    EXPECT_TRUE(host.trayIcon().icon().isNull());
    EXPECT_FALSE(host.trayIcon().isVisible());
    host.setVisible(true);
    EXPECT_TRUE(host.trayIcon().isVisible());
    EXPECT_FALSE(host.trayIcon().icon().isNull());
    // Showing the item draws its current look once, even after three changes made while it was
    // hidden.
    EXPECT_EQ(host.drawnIcons(), 1) << "the look as it stands when shown, drawn once";
    host.setVisible(false);
    EXPECT_FALSE(host.trayIcon().isVisible());
    // A change made while hidden again draws nothing, so the count stays at 1.
    host.setAlpha(1);
    EXPECT_EQ(host.drawnIcons(), 1);

    // The application's status item: hidden until it starts, then shown with its icon.
    MenuUIFixture f;
    // The application's status item, built on the fixture's model, executor and clock.
    StatusItem item(f.model, f.executor, f.clock);
    EXPECT_FALSE(item.host().trayIcon().isVisible());
    item.start();
    EXPECT_TRUE(item.host().trayIcon().isVisible());
    EXPECT_FALSE(item.host().trayIcon().icon().isNull());
    item.stop();
    EXPECT_FALSE(item.host().trayIcon().isVisible());
    EXPECT_EQ(messages.matching("No Icon set"), 0) << messages.all.join(QLatin1Char('\n')).toStdString();
}

// Out of sight (the window the tray shows the icon in is not on screen) the item draws nothing
// and says so; in sight again it draws the look as it stands. The status item's glyph stands
// still meanwhile. A stand-in window plays the tray's.
TEST(StatusItemUI, TheTrayDrawsNothingOutOfSight) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto first = images.image(Glyph::bugEyes, "on0");
    const auto second = images.image(Glyph::bugEyes, "look-left");
    ASSERT_TRUE(first && second);
    TrayStatusItemHost host;
    int notices = 0;
    // Counts each change of canBeSeen that the host reports.
    host.onSeenChange = [&] { ++notices; };
    host.setImage(*first);
    EXPECT_FALSE(host.canBeSeen()) << "hidden";
    host.setVisible(true);
    EXPECT_TRUE(host.canBeSeen()) << "no window to watch: seen while on show";
    EXPECT_EQ(notices, 1);

    QWidget window;
    // Watching a window that was never shown makes the item unseen at once, which gives the second
    // notice.
    host.watchIconWindow(&window);
    EXPECT_FALSE(host.canBeSeen()) << "its window is not on screen";
    EXPECT_EQ(notices, 2);
    const int drawn = host.drawnIcons();
    const int changes = host.iconChanges();
    // A new frame and a new opacity while unseen are neither drawn nor handed to the tray.
    host.setImage(*second);
    host.setAlpha(0.5);
    EXPECT_EQ(host.drawnIcons(), drawn);
    EXPECT_EQ(host.iconChanges(), changes);

    window.show();
    // Exposure reaches the host through the event loop, so events are processed before the checks.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.windowHandle() && window.windowHandle()->isExposed());
    EXPECT_TRUE(host.canBeSeen());
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(host.drawnIcons(), drawn + 1) << "the look as it stands, once";
    const QImage shown = host.trayIcon().icon().pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    // The expected picture is the latest frame at the latest opacity, without the mark, tinted
    // with the palette's text colour at 22 px. Both images are converted to one format so that
    // operator== compares pixels.
    const QImage expected =
        drawStatusItem({second, false, 0.5}, QApplication::palette().color(QPalette::WindowText),
                       DesignPalette::orange().resolve(), 22)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(shown == expected);

    window.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.canBeSeen());
    EXPECT_EQ(notices, 4);
    // Watching no window brings back the rule of being seen while shown. Together with hiding the
    // item, this gives two more notices, six in all.
    host.watchIconWindow(nullptr);
    EXPECT_TRUE(host.canBeSeen());
    host.setVisible(false);
    EXPECT_FALSE(host.canBeSeen());
    EXPECT_EQ(notices, 6);

    // The application's status item: the glyph moves only while its window is on screen.
    MenuUIFixture f;
    StatusItem item(f.model, f.executor, f.clock);
    item.start();
    EXPECT_TRUE(item.controller().hasMicroMotion()) << "a hold and the moving glyph";
    QWidget trayWindow;
    item.host().watchIconWindow(&trayWindow);
    // The controller's micro-motion follows canBeSeen: it is off while the watched window is
    // hidden and on once the window is exposed.
    EXPECT_FALSE(item.controller().hasMicroMotion());
    trayWindow.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(item.controller().hasMicroMotion());
    trayWindow.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(item.controller().hasMicroMotion());
    item.stop();
}

// The pictures the tray keeps are the ones it would draw now: after every change (a frame, the
// countdown, the mark, the size, the opacity, the colours or the face) the icon shown is what
// drawStatusItem makes of the item as it stands, at every size.
TEST(StatusItemUI, TheTrayShowsWhatItWouldDrawAfresh) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto first = images.image(Glyph::bugEyes, "on0");
    const auto second = images.image(Glyph::bugEyes, "on1");
    ASSERT_TRUE(first && second);
    const QPalette palette = QApplication::palette();
    const QFont face = QApplication::font();
    TrayStatusItemHost host;
    host.setVisible(true);
    // `look` mirrors every change made to the host. drawStatusItem applied to it is the picture
    // the host's icon is compared with after each step.
    StatusItemLook look;
    const auto recolour = [&](const QColor& text, const QColor& window) {
        QPalette changed = palette;
        changed.setColor(QPalette::WindowText, text);
        changed.setColor(QPalette::Window, window);
        QApplication::setPalette(changed);
        host.setImage(*look.image); // colours reach the item with its next picture
    };
    // Keeps the look's mark in step with the title. The countdown text is not part of the look, so
    // a countdown change must leave the picture as drawStatusItem makes it.
    const auto title = [&](bool mark, const std::string& text) {
        look.attentionMark = mark;
        host.setTitle({mark, text});
    };
    // The steps run in this order, each on the state the previous one left. For example, "the
    // second frame dimmed" must still show the 0.5 set two steps earlier. Returning to an earlier
    // countdown after a palette change checks that a picture kept from the old colours is not
    // reused.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a frame", [&] { host.setImage(*(look.image = first)); }},
        {"a countdown", [&] { title(false, " 5m"); }},
        {"the next frame", [&] { host.setImage(*(look.image = second)); }},
        {"the first frame again", [&] { host.setImage(*(look.image = first)); }},
        {"the mark", [&] { title(true, " 5m"); }},
        {"without the mark", [&] { title(false, " 5m"); }},
        {"larger text", [&] { host.setFontSize(15); }},
        {"back to the usual size", [&] { host.setFontSize(12); }},
        {"dimmed", [&] { host.setAlpha(look.alpha = 0.5); }},
        {"the second frame dimmed", [&] { host.setImage(*(look.image = second)); }},
        {"full opacity", [&] { host.setAlpha(look.alpha = 1); }},
        {"dark colours", [&] { recolour(Qt::white, Qt::black); }},
        {"another countdown in the dark", [&] { title(false, " 4m"); }},
        {"the earlier countdown in the dark", [&] { title(false, " 5m"); }},
        {"a tinted text colour", [&] { recolour(QColor(20, 40, 200), Qt::white); }},
        {"light colours again",
         [&] { recolour(palette.color(QPalette::WindowText), palette.color(QPalette::Window)); }},
        {"a larger face",
         [&] {
             QFont larger = face;
             larger.setPointSizeF(face.pointSizeF() + 3);
             QApplication::setFont(larger);
             host.setImage(*look.image);
         }},
        {"the usual face",
         [&] {
             QApplication::setFont(face);
             host.setImage(*look.image);
         }},
        {"no countdown", [&] { title(false, ""); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        // Tint and orange are read after each step, since a step may have changed the palette.
        const QColor tint = QApplication::palette().color(QPalette::WindowText);
        const QColor orange = DesignPalette::orange().resolve();
        const QIcon shown = host.trayIcon().icon();
        // Every tray size must match, not only the size Qt would pick for one request.
        for (const int size : trayIconSizes) {
            const QImage drawn =
                drawStatusItem(look, tint, orange, size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage icon = shown.pixmap(QSize(size, size), 1.0)
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(icon.size(), drawn.size()) << size;
            EXPECT_TRUE(icon == drawn) << "at " << size << " px";
        }
    }
    // Restores the palette and font, so later tests see the defaults.
    QApplication::setPalette(palette);
    QApplication::setFont(face);
}

// The tray icon as a user sees it: idle, awake with the countdown on, and with the attention
// mark, at the three sizes trays use, on a light and a dark panel.
TEST(StatusItemUI, TrayIconScreenshots) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto idle = images.image(Glyph::bugEyes, "off");
    const auto awake = images.image(Glyph::bugEyes, "on0");
    ASSERT_TRUE(idle && awake);
    const QColor orange = DesignPalette::orange().resolve();
    struct Row {
        StatusItemLook look;
        bool dark;
    };
    std::vector<Row> rows;
    for (const bool dark : {false, true})
        for (const StatusItemLook& look :
             {StatusItemLook{idle, false, 1}, StatusItemLook{awake, false, 1}, StatusItemLook{awake, true, 1}})
            rows.push_back({look, dark});
    // Each icon sits centred in a 40 px cell, and everything is scaled by 3. There are three
    // columns for 16, 22 and 32 px and six rows (three looks on two panels), so the sheet is 360
    // by 720 px.
    constexpr int cell = 40;
    constexpr int zoom = 3;
    QImage sheet(3 * cell * zoom, static_cast<int>(rows.size()) * cell * zoom, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const QColor panel = rows[row].dark ? QColor(0x30, 0x30, 0x30) : QColor(0xe8, 0xe8, 0xe8);
        const QColor tint = rows[row].dark ? QColor(Qt::white) : QColor(Qt::black);
        int column = 0;
        for (const int size : {16, 22, 32}) {
            // The cell for this size and row, which is filled with the panel colour before the
            // icon goes on it.
            const QRect target(column * cell * zoom, static_cast<int>(row) * cell * zoom, cell * zoom, cell * zoom);
            painter.fillRect(target, panel);
            const QImage icon = drawStatusItem(rows[row].look, tint, orange, size);
            // Each pixel as a block of zoom × zoom, so the sizes compare as they are.
            painter.drawImage(QRect(target.center() - QPoint(size * zoom / 2, size * zoom / 2), icon.size() * zoom),
                              icon);
            ++column;
        }
    }
    painter.end();
    // The screenshot folder may not exist yet, and saving needs it.
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(sheet, screenshots, "tray-icons"));
}

TEST(StatusItemUI, TrayClicksReachTheController) {
    MenuUIFixture f;
    StatusItem item(f.model, f.executor, f.clock);
    item.start();
    TrayStatusItemHost& host = item.host();
    // chopped(4) drops the last four characters of the expected tip, so only its leading part is
    // compared with the real tooltip.
    EXPECT_TRUE(host.trayIcon().toolTip().startsWith(plainToolTip("Oculant: Awake for 25m more").chopped(4)))
        << host.trayIcon().toolTip().toStdString();
    EXPECT_FALSE(host.trayIcon().icon().isNull());

    // Emits the tray's signal directly, as Qt does on a click, so no real tray interaction is
    // needed.
    emit host.trayIcon().activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(f.model->engine().holds().empty()) << "the right button toggles";
    emit host.trayIcon().activated(QSystemTrayIcon::Trigger);
    ASSERT_NE(host.openMenu(), nullptr) << "the left button opens the menu";
    EXPECT_EQ(host.openMenu()->actions()[0]->text(), "Sleeping normally");
    EXPECT_TRUE(item.controller().menuOpen());

    // The menu's row starts a hold; the open menu follows at the next refresh.
    action(*host.openMenu(), "Keep Awake")->trigger();
    // Triggering the row changes the model. refresh() is what brings the open menu's rows up to
    // date.
    item.controller().refresh();
    EXPECT_TRUE(host.openMenu()->actions()[0]->text().startsWith("Awake")) << host.openMenu()->actions()[0]->text().toStdString();
    EXPECT_EQ(f.model->engine().holds().size(), 1u);
    // Hiding the menu is what clears menuOpen. processEvents then runs whatever the hide posted.
    host.openMenu()->hide();
    EXPECT_FALSE(item.controller().menuOpen());
    QCoreApplication::processEvents();
}

// Menu titles are no wider than fifty average characters of the menu's font. A longer one that
// holds a name keeps the fixed text before and after it and loses the name's end (whole
// characters only); one without a name, or whose fixed text alone is too wide, loses its own
// end; "&" stays doubled, and the row's tooltip holds the whole title.
TEST(StatusItemUI, LongMenuTitlesLoseTheEndOfTheirName) {
    const QFont font = QMenu().font();
    // The pixel width every displayed title must fit, taken from the font that menus use.
    const int limit = menuTitleWidth(font);
    ASSERT_GT(limit, 0);
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* name;
        std::string before; // fixed text, kept whole when the name is cut
        std::string label;  // the name; empty: the whole text is fixed, and cut at its end
        std::string after;
        bool shortened;
        bool keepsFixedText;
    };
    // 120 letters, each followed by a combining accent: 240 code points that display as 120
    // characters. A cut between a pair would split one character.
    std::string accents;
    for (int i = 0; i < 120; ++i)
        accents += "e\u0301";
    std::string ampersands;
    // Sixty copies of "R&D ". Each "&" becomes "&&" in the title yet draws as one character.
    for (int i = 0; i < 60; ++i)
        ampersands += "R&D ";
    const std::string french = "Einstellungen (fran\u00e7ais, deutsch, italiano, espa\u00f1ol, portugu\u00eas, nederlands)";
    const Case cases[] = {
        {"short", "Stop ", "Build", " (25m left)", false, true},
        {"short with an ampersand and markup", "Stop ", "R&D <b>build</b>", " (25m left)", false, true},
        {"display sleep for a long label", "Allow display sleep for ", french, "", true, true},
        {"closed lid for a long label", "Work with lid closed for ", french, "", true, true},
        {"stop row with its time", "Stop ", "Nightly integration and end-to-end browser tests of the web shop",
         " (1h 59m left)", true, true},
        {"extend row with a prefix", "", std::string(300, 'x'), ": +15 minutes", true, true},
        {"ampersands in the name", "Stop ", ampersands, " (25m left)", true, true},
        {"combining accents in the name", "Stop ", accents, " (25m left)", true, true},
        {"a message row without a name", "Couldn't save settings: the disk " + std::string(200, 'y') + " is full.", "",
         "", true, false},
        {"fixed text wider than the menu", std::string(200, 'z') + " ", "Build", " (25m left)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.before + c.label + c.after;
        // before.size() and label.size() are byte counts of the UTF-8 text, giving where the name
        // starts and how long it is.
        const QString shown = menuTitle(text, font, c.before.size(), c.label.size());
        // Undoubling "&&" gives the text as it is drawn, and that text is what gets measured
        // against the limit.
        const QString single = QString(shown).replace(QStringLiteral("&&"), QStringLiteral("&"));
        // Once every "&&" is removed, no single "&" may remain, which would be a mnemonic.
        EXPECT_FALSE(QString(shown).remove(QStringLiteral("&&")).contains(QLatin1Char('&'))) << "every & doubled";
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(single), limit);
        EXPECT_EQ(shown.contains(ellipsis), c.shortened) << single.toStdString();
        if (!c.shortened) {
            EXPECT_EQ(shown, menuTitle(text));
            continue;
        }
        // More than three quarters of the limit: a shortened title uses most of the room and is
        // not cut far shorter than needed.
        EXPECT_GT(QFontMetrics(font).horizontalAdvance(single), limit * 3 / 4) << "no shorter than it must be";
        const QString whole = QString::fromStdString(text);
        const qsizetype cut = single.indexOf(ellipsis);
        // More than five characters before the ellipsis, so a cut title still shows how it starts.
        ASSERT_GT(cut, 5) << single.toStdString();
        EXPECT_TRUE(whole.startsWith(single.left(cut))) << "the start is kept: " << single.toStdString();
        if (c.keepsFixedText) {
            const QString before = QString::fromStdString(c.before);
            const QString after = QString::fromStdString(c.after);
            EXPECT_TRUE(single.startsWith(before)) << single.toStdString();
            // Everything after the ellipsis is exactly the fixed end, so no part of the name is
            // kept past the cut.
            EXPECT_EQ(single.mid(cut + 1), after) << "the fixed end follows the cut name";
            EXPECT_GT(cut - before.size(), 5) << "the name's start is shown";
        } else {
            // Without kept fixed text, the ellipsis is the last character.
            EXPECT_EQ(cut, single.size() - 1) << "the end is cut: " << single.toStdString();
        }
        // Never half a character: an accent stays with its letter.
        if (c.label == accents) {
            // A bare "e" before the ellipsis would mean the cut dropped its accent.
            EXPECT_NE(single.at(cut - 1), QLatin1Char('e'));
        }
    }

    // In the menu: the submenu stays narrow however long the label, and the row's tooltip holds
    // the whole title.
    auto widthFor = [](const std::string& label, std::string* tip) {
        // Builds a fresh model for each label, so the widths compared below come from menus that
        // differ only in that label.
        ModelFixture fixture;
        EngineSnapshot snapshot;
        snapshot.holds.push_back(fixture.savedHold(HoldSource::manual, 1500, label));
        StateStore(fixture.state.path()).save(snapshot);
        const auto model = fixture.make();
        std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, {})));
        QMenu* reasons = action(*menu, "Awake reasons")->menu();
        *tip = trayTestHoverTip(*reasons, *reasons->actions().at(0)).toStdString();
        // The rows that name the hold keep their fixed text.
        const QString stop = reasons->actions().at(0)->text();
        // The first five characters of the label follow "Stop ", so the name's start survives the
        // cut.
        EXPECT_TRUE(stop.startsWith(QStringLiteral("Stop ") + QString::fromStdString(label.substr(0, 5))))
            << stop.toStdString();
        EXPECT_TRUE(stop.endsWith(QStringLiteral(" (25m left)"))) << stop.toStdString();
        bool displaySleep = false;
        // One of the display sleep rows must start with its fixed text and the name's start,
        // whether that is "Build" or a run of "w".
        for (const QAction* row : menu->actions())
            displaySleep = displaySleep || row->text().startsWith(QStringLiteral("Allow display sleep for Build")) ||
                           row->text().startsWith(QStringLiteral("Allow display sleep for wwww"));
        EXPECT_TRUE(displaySleep) << texts(*menu).join(QLatin1Char('|')).toStdString();
        // The sizeHint widths of the reasons submenu and of the whole menu, compared across label
        // lengths below.
        return std::pair{reasons->sizeHint().width(), menu->sizeHint().width()};
    };
    std::string shortTip;
    std::string longTip;
    std::string longerTip;
    const auto [shortReasons, shortMenu] = widthFor("Build", &shortTip);
    // Labels are at most 200 characters long.
    const auto [longReasons, longMenu] = widthFor(std::string(150, 'w'), &longTip);
    const auto [longerReasons, longerMenu] = widthFor(std::string(200, 'w'), &longerTip);
    // A short title is not cut, so its row shows no tooltip.
    EXPECT_TRUE(shortTip.empty());
    EXPECT_NE(longTip.find(std::string(150, 'w') + " (25m left)"), std::string::npos);
    // A long label widens the submenu only up to the cut. After that, 150 and 200 characters give
    // the same widths.
    EXPECT_GT(longReasons, shortReasons);
    EXPECT_LE(longReasons, limit + 100) << "the title's width and the menu's margins";
    EXPECT_EQ(longerReasons, longReasons);
    EXPECT_LE(longMenu, limit + 100);
    EXPECT_EQ(longerMenu, longMenu);
}

// The Extend rows of one hold cut its long name in the same place, though "+15 minutes" is
// wider than "+1 hour".
TEST(StatusItemUI, ExtendRowsCutOneNameAlike) {
    ModelFixture f;
    EngineSnapshot snapshot;
    // Two long labels. Each gives a "+15 minutes" row and a "+1 hour" row, in that order, so four
    // rows in all.
    for (const std::string& label : {std::string("Nightly integration and end-to-end browser tests of the web shop, all locales"),
                                    std::string(150, 'w')})
        snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1500, label));
    StateStore(f.state.path()).save(snapshot);
    const auto model = f.make();
    std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, {})));
    QMenu* extend = action(*menu, "Extend")->menu();
    ASSERT_NE(extend, nullptr);
    const QStringList rows = texts(*extend);
    ASSERT_EQ(rows.size(), 4) << rows.join(QLatin1Char('|')).toStdString();
    const QString ellipsis(QChar(0x2026));
    for (qsizetype hold = 0; hold < 2; ++hold) {
        // Row 2·hold is the quarter-hour row and row 2·hold+1 is the hour row of the same hold.
        const QString quarter = rows.at(2 * hold);
        const QString hour = rows.at(2 * hold + 1);
        ASSERT_TRUE(quarter.endsWith(QStringLiteral(": +15 minutes"))) << quarter.toStdString();
        ASSERT_TRUE(hour.endsWith(QStringLiteral(": +1 hour"))) << hour.toStdString();
        EXPECT_TRUE(quarter.contains(ellipsis)) << quarter.toStdString();
        // Everything before the last ": +" must match, so the name is cut at the same point
        // despite the suffixes' different widths.
        EXPECT_EQ(quarter.left(quarter.lastIndexOf(QStringLiteral(": +"))),
                  hour.left(hour.lastIndexOf(QStringLiteral(": +"))));
        // The wider "+15 minutes" row still fits the title width.
        EXPECT_LE(QFontMetrics(extend->font()).horizontalAdvance(quarter), menuTitleWidth(extend->font()));
    }
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(*extend, screenshots, "awake-menu-extend-long-labels"));
}

// With many timed holds the Extend submenu stays a short column, light and dark alike: six rows
// and one that counts the rest (a submenu the desktop lays out in columns over the whole screen
// from about 140 timed holds without it). A menu of the settings' own longer than the screen
// scrolls instead of spreading into columns.
TEST(StatusItemUI, ManyTimedHoldsKeepTheExtendSubmenuShort) {
    ModelFixture f;
    EngineSnapshot snapshot;
    // A thousand timed holds from the command line, each with its own label and length.
    for (int i = 0; i < 1000; ++i)
        snapshot.holds.push_back(f.savedHold(HoldSource::cli, 600 + i, "Job " + std::to_string(i)));
    StateStore(f.state.path()).save(snapshot);
    const auto model = f.make();
    AwakeMenuActions actions;
    actions.openSettings = [] {};
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    for (const bool dark : {false, true}) {
        const QPalette saved = QApplication::palette();
        if (dark)
            QApplication::setPalette(QPalette(QColor(0x3A, 0x38, 0x34), QColor(0x2B, 0x29, 0x25)));
        std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, actions)));
        QMenu* extend = action(*menu, "Extend")->menu();
        ASSERT_NE(extend, nullptr);
        const QStringList rows = texts(*extend);
        // Seven rows: six holds and a last row that counts the rest.
        ASSERT_EQ(rows.size(), 7) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rows.last(), QStringLiteral("997 more in Settings\u2026"));
        // The short column fits the screen's available height.
        EXPECT_LE(extend->sizeHint().height(), screenHeight);
        std::filesystem::create_directories(screenshots);
        EXPECT_TRUE(saveScreenshot(*extend, screenshots, dark ? "awake-menu-extend-many-dark" : "awake-menu-extend-many-light"));
        // Restores the palette for the next pass and for later tests.
        QApplication::setPalette(saved);
    }

    // The settings' own style is installed before the long plain menu is built, so its scrolling,
    // not a column layout, is what gets checked.
    SettingsStyle::install();
    QMenu volumes;
    for (int i = 0; i < 500; ++i)
        volumes.addAction(QStringLiteral("/mnt/volume-%1").arg(i));
    // Pops up at the origin, then processes events so the menu takes its real size on screen.
    volumes.popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_LE(volumes.height(), screenHeight);
    // Narrower than twice a row's width plus 200 px. A second column would make it at least about
    // twice as wide.
    EXPECT_LT(volumes.width(), 2 * QFontMetrics(volumes.font()).horizontalAdvance(QStringLiteral("/mnt/volume-000")) + 200)
        << "one column";
    volumes.hide();
}

// A tab, a line break or a direction override in a label shows as a visible stand-in: the rest
// of the row keeps its column and its order, in the menu, its tooltips and its fixed texts.
TEST(StatusItemUI, MenuRowsShowControlAndDirectionCharactersInertly) {
    struct Case {
        const char* name;
        std::string label;
        QString shown;
    };
    // Each case pairs a raw label with the exact text expected in its place in the row.
    const Case cases[] = {
        {"a tab", "Build\tnightly", QStringLiteral("Build\u2409nightly")},
        {"a line break", "Build\nnightly", QStringLiteral("Build\u240Anightly")},
        {"a right-to-left override", "\u202Eevil", QStringLiteral("\uFFFDevil")},
        {"an isolate and a mark", "a\u2067b\u200Fc", QStringLiteral("a\uFFFDb\uFFFDc")},
        {"a C1 control and delete", "a\u0085b\x7F", QStringLiteral("a\uFFFDb\u2421")},
        {"right-to-left letters stay", "\u05D1\u05E0\u05D9\u05D4", QStringLiteral("\u05D1\u05E0\u05D9\u05D4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        EngineSnapshot snapshot;
        snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, c.label));
        StateStore(f.state.path()).save(snapshot);
        const auto model = f.make();
        std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, {})));
        QMenu* reasons = action(*menu, "Awake reasons")->menu();
        ASSERT_NE(reasons, nullptr);
        const QAction* stop = reasons->actions().at(0);
        // The replaced text sits between the fixed "Stop " and the time, so the fixed texts keep
        // their order around it.
        EXPECT_EQ(stop->text(), QStringLiteral("Stop ") + c.shown + QStringLiteral(" (20m left)"));
        // The row carries no shortcut, whatever characters its label holds.
        EXPECT_TRUE(stop->shortcut().isEmpty());
        // The lid row carries the same replaced text after its own fixed text.
        EXPECT_NE(action(*menu, QStringLiteral("Work with lid closed for ") + c.shown), nullptr)
            << texts(*menu).join(QLatin1Char('|')).toStdString();
    }
    // Both in one menu, as a user sees it.
    {
        ModelFixture f;
        EngineSnapshot snapshot;
        snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, "Build\tnightly"));
        snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, "\u202Eevil"));
        StateStore(f.state.path()).save(snapshot);
        const auto model = f.make();
        std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, {})));
        std::filesystem::create_directories(screenshots);
        EXPECT_TRUE(saveScreenshot(*action(*menu, "Awake reasons")->menu(), screenshots, "awake-reasons-control-characters"));
    }
    // A long row's tooltip has the stand-ins too.
    ModelFixture f;
    EngineSnapshot snapshot;
    // Long enough that the row is cut and gets a tooltip. The characters at both ends reach only
    // the tooltip in full.
    snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, "\u202E" + std::string(150, 'w') + "\tx"));
    StateStore(f.state.path()).save(snapshot);
    const auto model = f.make();
    std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, {})));
    QMenu* reasons = action(*menu, "Awake reasons")->menu();
    const QString tip = trayTestHoverTip(*reasons, *reasons->actions().at(0));
    EXPECT_FALSE(tip.isEmpty());
    EXPECT_FALSE(tip.contains(QChar(0x202E)));
    EXPECT_FALSE(tip.contains(QLatin1Char('\t')));
    // The tab near the end and the time that follows it appear in the tooltip in their replaced
    // form and in order.
    EXPECT_TRUE(tip.contains(QStringLiteral("\u2409x (20m left)"))) << tip.toStdString();
}

// The menu as a user sees it with the countdown on, a message to show and a long label.
TEST(StatusItemUI, AwakeMenuScreenshotWithCountdownAndAttention) {
    ModelFixture f;
    AppSettings settings;
    settings.countdown = true;
    // With the clock format, the 5400 below shows as "1h 30m" and as "1:30:00" in the status row.
    settings.countdownFormat = CountdownFormat::clock;
    f.saveSettings(settings);
    EngineSnapshot snapshot;
    snapshot.holds.push_back(f.savedHold(HoldSource::manual, 5400, "Render the quarterly R&D video, all " +
                                                                        std::string("forty-two chapters, at full resolution")));
    StateStore(f.state.path()).save(snapshot);
    const auto model = f.make();
    // A message set on the model shows as the second row, right under the status.
    model->setMessage("Preferences exported.");
    AwakeMenuActions actions;
    actions.quit = [] {};
    std::unique_ptr<QMenu> menu(renderMenu(AwakeMenu::make(model, actions)));
    EXPECT_EQ(menu->actions().at(0)->text(), "Awake for 1h 30m more · 1:30:00");
    EXPECT_EQ(menu->actions().at(1)->text(), "Preferences exported.");
    // The long label is cut, so the whole menu stays within the title width plus margins.
    EXPECT_LE(menu->sizeHint().width(), menuTitleWidth(menu->font()) + 100);
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(*menu, screenshots, "awake-menu-countdown"));
    QMenu* reasons = action(*menu, "Awake reasons")->menu();
    ASSERT_NE(reasons, nullptr);
    EXPECT_TRUE(saveScreenshot(*reasons, screenshots, "awake-reasons-long-label"));
}

// The awake menu's download pickers start in the user's Downloads folder, or in the home folder
// when it has none, never in the working directory ("/" for a start at login).
TEST(StatusItemUI, DownloadPickersStartInTheDownloadsFolder) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& home)> prepare;
        const char* start; // within the home folder
    };
    const Case cases[] = {
        {"a Downloads folder",
         [](const std::filesystem::path& home) { std::filesystem::create_directory(home / "Downloads"); },
         "Downloads"},
        {"no Downloads folder", [](const std::filesystem::path&) {}, ""},
        {"a Downloads file", [](const std::filesystem::path& home) { writeFile(home / "Downloads", ""); }, ""},
    };
    for (const Case& c : cases) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (folder ? ", folder" : ", file"));
            MenuUIFixture f;
            // Canonical, so the comparison below matches the dialog's absolute path even when the
            // temporary home lies under a symbolic link.
            const auto home = std::filesystem::canonical(f.home.path());
            c.prepare(home);
            // The home folder is passed to the item, so the test does not depend on the real
            // user's folders.
            StatusItem item(f.model, f.executor, f.clock, home);
            item.chooseDownload(folder);
            QFileDialog* panel = nullptr;
            // The picker is found among the top-level widgets by its object name and by being
            // visible.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QStringLiteral("downloadPanel") && widget->isVisible())
                    panel = qobject_cast<QFileDialog*>(widget);
            ASSERT_NE(panel, nullptr);
            // An empty start means the home folder itself, as for a missing Downloads or a file
            // with that name.
            EXPECT_EQ(panel->directory().absolutePath().toStdString(), (*c.start ? home / c.start : home).string());
            panel->reject();
            // Delivers deferred deletes, so the rejected dialog is gone before the next case
            // searches for a visible panel.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
