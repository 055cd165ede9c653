#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantModel/Settings/SettingsProfile.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "OculantUI/Settings/SettingsProfilePreview.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"
#include "support/AppPalette.h"
#include "support/SessionRecords.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <vector>

using namespace oculant;
using namespace oculant::test;
using oculant::SettingsLayout::RowArrangement;

namespace {

QString pageTitle(SettingsPage page) {
    return QString::fromUtf8(title(page).data(), static_cast<qsizetype>(title(page).size()));
}

// A rectangle of `widget` in `window`'s coordinates.
QRect placed(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

double centreY(const QRect& rect) { return rect.top() + rect.height() / 2.0; }

// Whether `widget` is on screen (it and every widget above it shown).
bool shown(const QWidget* widget) { return widget->isVisible(); }

// A settings window at its default size, with the application's fonts, a rule with a
// closed-lid condition and two holds, so that every page has rows, notes and buttons to show.
struct DefaultWindow {
    std::unique_ptr<SettingsWindowFixture> w;

    explicit DefaultWindow(bool onboard = true) {
        FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
        w = std::make_unique<SettingsWindowFixture>(
            [onboard](ModelFixture& f) {
                if (onboard)
                    onboarded(f);
                TriggerRule rule("Nightly build", {TriggerCriterion::Process{"make"}});
                rule.closedLid = true;
                TriggerStore(f.state.path()).save({rule});
            },
            builtSettingsBundle);
        EXPECT_TRUE(w->f.startFromCommandLine(*w->model, "Nightly backup"));
        w->model->holds().start(25 * 60, false);
        w->window->present();
        w->settle();
    }

    void show(SettingsPage page) {
        w->window->navigation().show(page);
        w->settle();
    }
    SettingsWindow& window() const { return *w->window; }
    QWidget* page() const { return w->content().pageView(); }
};

// Everything wrong with how one row is laid out, empty when nothing is.
std::vector<std::string> rowFaults(const SettingsRow& row, const QWidget* window) {
    std::vector<std::string> faults;
    const QLabel* title = row.titleLabel();
    const QLabel* detail = row.detailLabel();
    const QWidget* controls = row.controls();
    // A text gets the height of its lines, no band above or below them.
    for (const QLabel* text : {title, detail}) {
        if (text && text->height() != text->heightForWidth(text->width()))
            faults.push_back("\"" + text->text().toStdString() + "\" is " + std::to_string(text->height()) +
                             " high for " + std::to_string(text->heightForWidth(text->width())) + " of text");
    }
    if (detail) {
        const int gap = detail->y() - (title->y() + title->height());
        if (gap != SettingsLayout::labelLineSpacing)
            faults.push_back("the detail is " + std::to_string(gap) + " below its title");
    }
    std::vector<const QWidget*> shownControls;
    for (const QWidget* control : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (shown(control))
            shownControls.push_back(control);
    if (row.arrangement() == RowArrangement::sideBySide && !shownControls.empty()) {
        // The label column is centred on the controls; without a detail that is the title.
        const QRect labels = placed(title->parentWidget(), window);
        for (const QWidget* control : shownControls) {
            const double off = std::abs(centreY(placed(control, window)) - centreY(labels));
            if (off > 1)
                faults.push_back(control->objectName().toStdString() + "'s centre is " + std::to_string(off) +
                                 " from the label's");
        }
        if (!detail) {
            const double off = std::abs(centreY(placed(title, window)) - centreY(placed(controls, window)));
            if (off > 1)
                faults.push_back("the title's centre is " + std::to_string(off) + " from the controls'");
        }
    }
    // The row is as high as its tallest part (at least its minimum), no higher.
    const int content = row.arrangement() == RowArrangement::sideBySide
                            ? std::max(title->parentWidget()->height(), controls->height())
                            : row.height();
    if (row.height() != std::max(SettingsLayout::rowMinimumHeight, content))
        faults.push_back("the row is " + std::to_string(row.height()) + " high for " + std::to_string(content) +
                         " of content");
    return faults;
}

// Everything wrong with a group's rows, separators and notes.
std::vector<std::string> groupFaults(const SettingsGroup& group) {
    std::vector<std::string> faults;
    std::vector<const QWidget*> visibleFrames;
    for (int index = 0; index < group.rowCount(); ++index) {
        const QWidget* frame = group.rowFrame(index);
        const QWidget* row = frame->layout()->itemAt(0)->widget();
        // A hidden row (a note with nothing to say) takes no place in the card.
        if (frame->isVisible() != !row->isHidden())
            faults.push_back("row " + std::to_string(index) + (row->isHidden() ? " is hidden but its frame shows"
                                                                             : " shows but its frame is hidden"));
        if (frame->isVisible())
            visibleFrames.push_back(frame);
    }
    const auto lines = group.separatorLines();
    if (lines.size() + 1 != std::max<std::size_t>(1, visibleFrames.size()))
        faults.push_back(std::to_string(lines.size()) + " separators for " + std::to_string(visibleFrames.size()) +
                         " rows shown");
    for (std::size_t index = 0; index < lines.size() && index + 1 < visibleFrames.size(); ++index)
        if (lines[index].y1() != visibleFrames[index + 1]->mapTo(&group, QPoint(0, 0)).y())
            faults.push_back("separator " + std::to_string(index) + " is not over a row shown");
    return faults;
}

// "overview", "menu-bar", "battery-safety", ...: a page's part of a screenshot's name.
std::string fileName(SettingsPage page) {
    std::string name;
    for (const char c : title(page)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const auto& fault : faults)
        text += "\n  " + fault;
    return text;
}

// The desktop's light palette and a dark one, each with the name its screenshots carry.
struct WindowAppearance {
    const char* name;
    QPalette palette;
    bool dark;
};

std::vector<WindowAppearance> lightAndDark() {
    return {
        {"light", QApplication::style()->standardPalette(), false},
        {"dark", QPalette(QColor(0x3A, 0x38, 0x34), QColor(0x2B, 0x29, 0x25)), true},
    };
}

} // namespace

// Every row of every page, at the default window size and a larger one: titles centred on
// their controls, details 2 under their titles, texts and rows no higher than what they show.
TEST(SettingsWindowLayout, RowsLineUpOnEveryPage) {
    DefaultWindow d;
    const QSize sizes[] = {d.window().size(), QSize(1280, 900)};
    for (const QSize& size : sizes) {
        d.window().resize(size);
        for (const SettingsPage page : allSettingsPages()) {
            d.show(page);
            SCOPED_TRACE(pageTitle(page).toStdString() + " at " + std::to_string(size.width()));
            int rows = 0;
            for (const SettingsRow* row : d.page()->findChildren<SettingsRow*>()) {
                if (!shown(row))
                    continue;
                ++rows;
                const auto faults = rowFaults(*row, &d.window());
                EXPECT_TRUE(faults.empty())
                    << "row \"" << row->titleLabel()->text().toStdString() << "\"" << joined(faults);
            }
            // About has no rows; Why Awake shows the power assertions, of which there are none here.
            if (page != SettingsPage::about && page != SettingsPage::inspector) {
                EXPECT_GT(rows, 0) << "the page shows no rows to check";
            }
        }
    }
}

// Hidden rows and notes take no place: no empty frame, no separator, no band.
TEST(SettingsWindowLayout, HiddenNotesTakeNoPlaceOnAnyPage) {
    DefaultWindow d;
    for (const SettingsPage page : allSettingsPages()) {
        d.show(page);
        SCOPED_TRACE(pageTitle(page).toStdString());
        for (const SettingsGroup* group : d.page()->findChildren<SettingsGroup*>()) {
            if (!shown(group))
                continue;
            const auto faults = groupFaults(*group);
            EXPECT_TRUE(faults.empty()) << group->objectName().toStdString() << joined(faults);
        }
        for (const SettingsNote* note : d.page()->findChildren<SettingsNote*>()) {
            if (!shown(note))
                continue;
            EXPECT_EQ(note->height(), note->heightForWidth(note->width()))
                << note->objectName().toStdString() << " \"" << note->text().left(40).toStdString() << "\"";
        }
    }
}

// The page's title and detail take the same height on every page, so the content starts at
// the same place whichever page is chosen.
TEST(SettingsWindowLayout, EveryPageHeaderIsTheSameHeight) {
    DefaultWindow d;
    std::optional<std::pair<int, int>> first;
    for (const SettingsPage page : allSettingsPages()) {
        d.show(page);
        SCOPED_TRACE(pageTitle(page).toStdString());
        const QWidget* header = d.w->find(QStringLiteral("settingsHeader"));
        const QWidget* holder = d.w->find(QStringLiteral("settingsPageHolder"));
        ASSERT_TRUE(header && holder);
        const QLabel* title = d.w->find<QLabel>(QStringLiteral("settingsPageTitle"));
        const QLabel* detail = d.w->find<QLabel>(QStringLiteral("settingsPageDetail"));
        ASSERT_TRUE(title && detail);
        EXPECT_EQ(detail->y() - (title->y() + title->height()), 8) << "the detail sits 8 below the title";
        // The page area scrolls only when its content does not fit.
        const auto* area = d.w->find<QScrollArea>(QStringLiteral("settingsPageArea"));
        const QSize room = area->maximumViewportSize();
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), area->widget()->heightForWidth(room.width()) > room.height());
        const std::pair<int, int> measured{header->height(), holder->mapTo(&d.window(), QPoint(0, 0)).y()};
        if (!first)
            first = measured;
        EXPECT_EQ(measured, *first) << "header height, top of the page";
    }
}

TEST(SettingsWindowLayout, TheWelcomeCardKeepsItsTextTenUnderItsTitle) {
    DefaultWindow d(false);
    const QLabel* title = d.w->find<QLabel>(QStringLiteral("welcomeTitle"));
    const QLabel* text = d.w->find<QLabel>(QStringLiteral("welcomeText"));
    const QWidget* start = d.w->find(QStringLiteral("welcomeGetStarted"));
    ASSERT_TRUE(title && text && start);
    EXPECT_EQ(text->y() - (title->y() + title->height()), 10);
    EXPECT_EQ(start->y() - (text->y() + text->height()), 10);
    EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    // The Overview with the card fits the window: nothing to scroll.
    const auto* area = d.w->find<QScrollArea>(QStringLiteral("settingsPageArea"));
    ASSERT_LE(area->widget()->heightForWidth(area->maximumViewportSize().width()), area->maximumViewportSize().height());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_TRUE(saveScreenshot(d.window().grab().toImage(), screenshotFolder(), "settings-default-welcome"));
}

// At the default window size, and at the smallest, every page's name fits in the sidebar,
// which needs no scroll bar.
TEST(SettingsWindowLayout, TheSidebarShowsEveryPageWholeAtTheDefaultAndSmallestSizes) {
    DefaultWindow d;
    const auto* list = d.w->find<QScrollArea>(QStringLiteral("settingsPageList"));
    ASSERT_NE(list, nullptr);
    const QSize sizes[] = {d.window().size(), d.window().minimumSize()};
    for (const QSize& size : sizes) {
        d.window().resize(size);
        d.w->settle();
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        const QRect viewport = placed(list->viewport(), &d.window());
        for (const SettingsPage page : allSettingsPages()) {
            const QString name = pageTitle(page).remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
            const auto* item = d.w->find(QStringLiteral("sidebarItem") + name);
            ASSERT_NE(item, nullptr) << pageTitle(page).toStdString();
            EXPECT_GE(item->width(), item->sizeHint().width()) << pageTitle(page).toStdString() << " is cut";
            EXPECT_TRUE(viewport.contains(placed(item, &d.window())))
                << pageTitle(page).toStdString() << " is out of view";
        }
    }
}

// "Add trigger…" and "Agent preset…" sit side by side on one line, under the rules.
TEST(SettingsWindowLayout, TheTriggerButtonsShareOneLine) {
    DefaultWindow d;
    d.show(SettingsPage::triggers);
    const QWidget* add = d.w->find(QStringLiteral("addTrigger"));
    const QWidget* preset = d.w->find(QStringLiteral("agentPreset"));
    ASSERT_TRUE(add && preset);
    const QRect a = placed(add, &d.window());
    const QRect p = placed(preset, &d.window());
    EXPECT_EQ(centreY(a), centreY(p));
    EXPECT_GT(p.left(), a.right());
    EXPECT_LE(p.left() - a.right() - 1, 12) << "the buttons are apart";
}

// Buttons leave room around their titles: the longest of the pages and the import preview's
// prominent "Apply preferences".
TEST(SettingsWindowLayout, ButtonsLeaveMarginsAroundTheirTitles) {
    DefaultWindow d;
    d.show(SettingsPage::automation);
    std::vector<QPushButton*> buttons{d.w->find<QPushButton>(QStringLiteral("automationCommandLine"))};
    AppSettings other = d.w->model->settings();
    other.countdown = !other.countdown;
    SettingsProfilePreview preview(d.w->model, SettingsProfile(other));
    preview.show();
    d.w->settle();
    buttons.push_back(preview.findChild<QPushButton*>(QStringLiteral("profilePreviewApply")));
    for (QPushButton* button : buttons) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->text().toStdString());
        const QFontMetrics metrics(button->font());
        const QSize hint = button->sizeHint();
        EXPECT_GE(hint.width(), metrics.horizontalAdvance(button->text()) + 2 * 12);
        EXPECT_GE(hint.height(), metrics.height() + 2 * 4);
        EXPECT_EQ(button->size(), hint);
    }
}

// Every page at the default window size, in the desktop's light palette and in a dark one, for
// a person to look at: settings-default-<page>-light.png and -dark.png, and the whole of each
// page in -light-whole.png and -dark-whole.png.
TEST(SettingsWindowLayout, ScreenshotsOfEveryPageInLightAndDark) {
    for (const WindowAppearance& appearance : lightAndDark()) {
        const ScopedAppPalette palette(appearance.palette);
        ASSERT_EQ(ApplicationAppearance::shared().current().dark, appearance.dark);
        DefaultWindow d;
        const QSize size = d.window().size();
        for (const SettingsPage page : allSettingsPages()) {
            d.show(page);
            ASSERT_EQ(d.window().size(), size);
            const std::string name = "settings-default-" + fileName(page) + "-" + appearance.name;
            EXPECT_TRUE(saveScreenshot(d.window().grab().toImage(), screenshotFolder(), name));
            // The whole page as laid out at that width, also what lies below the window.
            EXPECT_TRUE(saveScreenshot(d.w->find(QStringLiteral("settingsPageAreaContent"))->grab().toImage(),
                                       screenshotFolder(), name + "-whole"));
        }
    }
}

// In a wide window the page keeps to its column, in the middle of the page area: a row's
// controls stay near its title.
TEST(SettingsWindowLayout, AWideWindowKeepsThePageToItsColumn) {
    for (const WindowAppearance& appearance : lightAndDark()) {
        const ScopedAppPalette palette(appearance.palette);
        DefaultWindow d;
        d.window().resize(1440, 900);
        d.w->settle();
        for (const SettingsPage page : {SettingsPage::general, SettingsPage::menuBar, SettingsPage::closedLid}) {
            d.show(page);
            SCOPED_TRACE(pageTitle(page).toStdString());
            const QWidget* column = d.w->find(QStringLiteral("settingsPageColumn"));
            const QWidget* area = d.w->find(QStringLiteral("settingsPageAreaContent"));
            ASSERT_TRUE(column && area);
            EXPECT_EQ(column->width(), SettingsLayout::contentMaximumWidth);
            const int left = column->x();
            const int right = area->width() - (column->x() + column->width());
            EXPECT_LE(std::abs(left - right), 1) << "centred";
            int rows = 0;
            for (const SettingsRow* row : d.page()->findChildren<SettingsRow*>()) {
                if (!row->isVisible() || !row->controls()->isVisible() || row->controls()->width() == 0)
                    continue;
                const int titleLeft = row->titleLabel()->mapTo(&d.window(), QPoint(0, 0)).x();
                const int controlsRight =
                    row->controls()->mapTo(&d.window(), QPoint(0, 0)).x() + row->controls()->width();
                EXPECT_LE(controlsRight - titleLeft, SettingsLayout::contentMaximumWidth)
                    << row->titleLabel()->text().toStdString();
                ++rows;
            }
            EXPECT_GT(rows, 0);
            EXPECT_TRUE(saveScreenshot(d.window().grab().toImage(), screenshotFolder(),
                                       "settings-wide-" + fileName(page) + "-" + appearance.name));
        }
    }
}

namespace {

// The longest hold label there may be, as one word: a name from a user or a file.
const std::string longName = std::string(200, 'W');
// The longest rule name there may be.
const std::string longRuleName = std::string(100, 'W');

// A page that shows a name from the user, with what puts the long name there and the buttons
// and pickers that must stay on screen beside it.
struct LongNameCase {
    SettingsPage page;
    std::string name;
    std::function<void(ModelFixture&)> before;
    std::function<void(SettingsWindowFixture&)> after;
    std::vector<QString> controls;
};

std::vector<LongNameCase> longNameCases() {
    const auto history = [](ModelFixture& f) {
        const double now = f.clock.now().secondsSince2001;
        HistoryStore(f.state.path(), 2000, 2'097'152)
            .save(SessionHistory::recovering({completedSessionRecord(now - 600, now - 60, longName)}, {}), f.clock.now(),
                  30, true);
    };
    const auto rule = [](ModelFixture& f) {
        TriggerStore(f.state.path()).save({TriggerRule(longRuleName, {TriggerCriterion::Process{"make"}})});
    };
    const auto volume = [](ModelFixture& f) {
        AppSettings settings = SettingsFile(f.state.path()).load().settings;
        settings.driveAlive.enabled = true;
        settings.driveAlive.volumes = {{"long-named-volume", longName, "/media/nowhere-mounted", DriveAliveMode::inherit,
                                        std::nullopt}};
        f.saveSettings(settings);
    };
    const auto hold = [](SettingsWindowFixture& w) { EXPECT_TRUE(w.f.startFromCommandLine(*w.model, longName)); };
    return {
        {SettingsPage::statistics, longName, history, {}, {"historySource", "historyExport", "historyClear"}},
        {SettingsPage::overview, longName, {}, hold, {}},
        {SettingsPage::inspector, longName, {}, hold, {}},
        {SettingsPage::triggers, longRuleName, rule, {}, {"triggerEnabled", "triggerEdit", "triggerPause", "addTrigger"}},
        {SettingsPage::driveAlive, longName, volume, {}, {"driveAliveRefresh", "driveAliveUse"}},
    };
}

// Every shown text that holds `name`, in upper case too (a card's heading).
std::vector<SettingsText*> textsShowing(const QWidget* page, const std::string& name) {
    std::vector<SettingsText*> found;
    const QString shown = QString::fromStdString(name);
    for (SettingsText* text : page->findChildren<SettingsText*>())
        if (text->isVisible() && text->text().contains(shown, Qt::CaseInsensitive))
            found.push_back(text);
    return found;
}

} // namespace

// A name without spaces, as long as it may be, on every page that shows names, at the default window
// size: the page asks for no more width than the window has, every row's controls and the
// page's buttons stay whole on screen, and the name is shown whole, broken over lines, or
// shortened with all of it in the tooltip.
TEST(SettingsWindowLayout, LongNamesNeverWidenAPage) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    for (const LongNameCase& entry : longNameCases()) {
        SCOPED_TRACE(pageTitle(entry.page).toStdString());
        SettingsWindowFixture w(
            [&entry](ModelFixture& f) {
                onboarded(f);
                if (entry.before)
                    entry.before(f);
            },
            builtSettingsBundle);
        if (entry.after)
            entry.after(w);
        w.window->present();
        w.window->navigation().show(entry.page);
        w.settle();
        auto* area = w.find<QScrollArea>(QStringLiteral("settingsPageArea"));
        ASSERT_NE(area, nullptr);
        const QWidget* page = w.content().pageView();
        const QRect visible = placed(area->viewport(), w.window.get());

        EXPECT_LE(page->minimumSizeHint().width(), visible.width());
        EXPECT_LE(page->sizeHint().width(), visible.width());
        EXPECT_LE(w.window->minimumSizeHint().width(), w.window->width());

        std::vector<QWidget*> controls;
        for (const QString& name : entry.controls) {
            QWidget* control = w.find(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            controls.push_back(control);
        }
        for (const SettingsRow* row : page->findChildren<SettingsRow*>())
            if (row->isVisible() && row->controls()->isVisible() && row->controls()->width() > 0)
                controls.push_back(row->controls());
        for (QWidget* control : controls) {
            // Scrolled into view from top to bottom only: the page has no horizontal scroll bar.
            area->ensureWidgetVisible(control, 0, 0);
            area->horizontalScrollBar()->setValue(0);
            w.settle();
            EXPECT_TRUE(visible.contains(placed(control, w.window.get())))
                << control->objectName().toStdString() << " is cut off";
        }

        const auto texts = textsShowing(page, entry.name);
        ASSERT_FALSE(texts.empty()) << "the page shows no long name";
        for (SettingsText* text : texts) {
            SCOPED_TRACE(text->objectName().toStdString());
            EXPECT_LE(placed(text, w.window.get()).right(), visible.right());
            if (text->wordWrap()) {
                // Shown whole, over as many lines as it takes.
                EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
                EXPECT_GT(text->height(), 2 * text->fontMetrics().height());
            } else {
                // Shortened, and whole in the tooltip.
                EXPECT_TRUE(text->isElided());
                QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), text->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(text, &help);
                EXPECT_TRUE(QToolTip::isVisible() && QToolTip::text().contains(text->text()))
                    << QToolTip::text().toStdString();
                QToolTip::hideText();
            }
        }
    }
}

// The Statistics and Triggers pages with a 200-character name, for a person to look at:
// settings-long-name-statistics.png and settings-long-name-triggers.png.
TEST(SettingsWindowLayout, ScreenshotsOfLongNames) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    for (const LongNameCase& entry : longNameCases()) {
        if (entry.page != SettingsPage::statistics && entry.page != SettingsPage::triggers)
            continue;
        SettingsWindowFixture w(
            [&entry](ModelFixture& f) {
                onboarded(f);
                entry.before(f);
            },
            builtSettingsBundle);
        w.window->present();
        w.window->navigation().show(entry.page);
        w.settle();
        EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshotFolder(),
                                   "settings-long-name-" + fileName(entry.page)));
    }
}
