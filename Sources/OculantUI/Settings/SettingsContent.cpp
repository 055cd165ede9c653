/*
 * Builds the settings window's content: a sidebar of pages, a one-pixel divider, and a scrolled
 * column holding the header and the current page, with an attention banner below. Selection and
 * keyboard focus are kept in m_state. SettingsNavigation notices and ModelSignals changes lead to
 * refresh(). refresh() repaints sidebar items only where their look changed, rebuilds the header
 * only when its HeaderFacts differ, rebuilds the page only when its identity or presentation
 * differs, and then refreshes the page. makePage passes each page the services from Environment it
 * needs.
 */
#include "OculantUI/Settings/SettingsContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/Settings/KeepAwakeContent.h"
#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/DesignSidebarBackground.h"
#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantUI/ModelSignals.h"
#include "OculantUI/Settings/AboutPage.h"
#include "OculantUI/Settings/AdvancedPage.h"
#include "OculantUI/Settings/AutomationPage.h"
#include "OculantUI/Settings/ClosedLidPage.h"
#include "OculantUI/Settings/DriveAlivePage.h"
#include "OculantUI/Settings/GeneralPage.h"
#include "OculantUI/Settings/HotKeysPage.h"
#include "OculantUI/Settings/InspectorPage.h"
#include "OculantUI/Settings/KeepAwakePage.h"
#include "OculantUI/Settings/MenuBarPage.h"
#include "OculantUI/Settings/NotificationsPage.h"
#include "OculantUI/Settings/OverviewPage.h"
#include "OculantUI/Settings/SafetyPage.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Settings/SettingsTransferSection.h"
#include "OculantUI/Settings/SidebarIcons.h"
#include "OculantUI/Settings/StatisticsPage.h"
#include "OculantUI/Settings/TriggersPage.h"
#include "OculantUI/Triggers/ApplicationChoosing.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <optional>
#include <utility>

namespace oculant {

namespace {

// "overview", "menuBar", ...: the names of the sidebar items' objects.
QString itemName(SettingsPage page) {
    // Spaces and ampersands are removed from the title, so a title such as "Menu Bar" gives
    // "sidebarItemMenuBar".
    QString name = QString::fromUtf8(title(page).data(), static_cast<qsizetype>(title(page).size()));
    name.remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
    return QStringLiteral("sidebarItem") + name;
}

// The icon theme whose pictures the sidebar shows: the desktop's, as Qt has it, when it is a
// real theme with a picture for every page; none for the bundle's own set.
std::optional<std::string> sidebarTheme() {
    // Paths starting with ':' are Qt resource paths and are skipped.
    std::vector<std::filesystem::path> searchPaths;
    for (const QString& path : QIcon::themeSearchPaths())
        if (!path.startsWith(QLatin1Char(':'))) // Qt's resources hold no theme of the desktop's
            searchPaths.emplace_back(path.toStdString());
    std::vector<std::string> names;
    // One theme icon name per page, so sidebarIconTheme can check the theme against every page.
    for (const SettingsPage page : allSettingsPages())
        names.emplace_back(themeIconName(page));
    return sidebarIconTheme(QIcon::themeName().toStdString(), searchPaths, names);
}

// The page's icon from the theme when the sidebar uses one, else the bundle's own picture of
// its symbol (Settings/<symbol>.png); no icon when neither exists.
QIcon pageIcon(SettingsPage page, const std::filesystem::path& bundle, const std::optional<std::string>& theme) {
    // With a theme, the icon is looked up by its theme name; the bundle is not consulted.
    if (theme)
        return QIcon::fromTheme(
            QString::fromLatin1(themeIconName(page).data(), static_cast<qsizetype>(themeIconName(page).size())));
    // With no bundle path there is no picture to find, and the item draws no icon.
    if (bundle.empty())
        return {};
    const auto picture = bundle / "Settings" / (std::string(symbol(page)) + ".png");
    std::error_code error;
    // The error_code overload reports a missing file or a failed check without throwing; either
    // way there is no icon.
    if (!std::filesystem::is_regular_file(picture, error))
        return {};
    return QIcon(QString::fromStdString(picture.string()));
}

// Takes the colour by value and returns the copy with its alpha replaced.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A card on a rounded, lightly filled background.
class Card final : public QFrame {
public:
    // The radius is in pixels. quaternaryFill picks the palette's text colour at 8 % instead of
    // the design ink at 6 %.
    Card(double radius, bool quaternaryFill, QWidget* parent) : QFrame(parent), m_radius(radius), m_quaternary(quaternaryFill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The system's quaternary fill is its text colour, faint; the welcome card's is the ink at 6 %.
        const QColor fill = m_quaternary ? withAlpha(palette().color(QPalette::WindowText), 0.08)
                                         : withAlpha(DesignPalette::ink().resolve(), 0.06);
        // The rounded shape is painted with no outline.
        painter.fillPath(shape, fill);
    }

private:
    double m_radius;
    bool m_quaternary;
};

// The hairline between the sidebar and the page area, in the palette's hair colour of the
// appearance it is drawn in.
class Divider final : public QWidget {
public:
    // Fixed at one pixel wide; its height follows the layout.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is resolved at each paint, so an appearance change shows at the next repaint.
        painter.fillRect(rect(), DesignPalette::hair().resolve());
    }
};

// The page area and the banner under it are filled with the page background of the appearance
// in force, whichever way it changes while the window lives.
void followPageBackground(QWidget& widget) {
    // The callback sets only the palette's Window role; the background is painted because each
    // caller also turns on autoFillBackground.
    followPalette(widget, "settingsPageBackground", [](QWidget& target) {
        QPalette palette = target.palette();
        palette.setColor(QPalette::Window, DesignPalette::bg().resolve());
        target.setPalette(palette);
    });
}

// Cards have an 18-pixel inset on every side; the spacing between their widgets is the caller's
// choice.
QVBoxLayout* cardLayout(QWidget* card, int spacing) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(spacing);
    return layout;
}

// Every text of the content goes through here, so each one carries an object name.
SettingsText* text(const QString& shown, const QFont& font, const DesignColor& color, const QString& name,
                   QWidget* parent) {
    auto* label = new SettingsText(shown, font, color, parent);
    label->setObjectName(name);
    return label;
}

QFont bodyFont() { return SettingsTheme::sans(13, DesignFont::Weight::regular); }

} // namespace

// The sidebar's measures. An item is padded less than the 10 above and below that a taller
// window affords, so that all fifteen pages fit under the brand line at the window's default
// and minimum sizes, without a scroll bar taking the width of their titles.
constexpr int sidebarWidth = 212;
// Shared by sizeHint and paintEvent, so the measured size and the drawn layout agree.
constexpr int sidebarItemPaddingH = 12;
constexpr int sidebarItemPaddingV = 7;
constexpr int sidebarItemSpacing = 2;
constexpr int sidebarIconSize = 18;
constexpr int sidebarIconSpacing = 10;

// One page in the sidebar: icon, title, selection fill and the focus border.
class SidebarItem final : public QAbstractButton {
public:
    // Holds a reference to the content, which owns it through the sidebar. A click only asks the
    // content to select this page; the look follows from the content's state.
    SidebarItem(SettingsPage page, SettingsContent& content, const QIcon& icon, QWidget* parent)
        : QAbstractButton(parent), m_page(page), m_content(content) {
        setObjectName(itemName(page));
        setText(QString::fromUtf8(title(page).data(), static_cast<qsizetype>(title(page).size())));
        setToolTip(QString::fromUtf8(pageDetail(page).data(), static_cast<qsizetype>(pageDetail(page).size())));
        setAccessibleName(text());
        setIcon(icon);
        setFocusPolicy(Qt::StrongFocus);
        setFont(SettingsTheme::sans(13, DesignFont::Weight::semibold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] { m_content.select(m_page); });
    }

    SettingsPage page() const { return m_page; }

    // Takes the content's selection and focus; repainted only when either changed for this
    // item, since the content follows every change of the model.
    void follow(const SettingsContentState& state) {
        // The pair is (this page is selected, this page is the focused page).
        const std::pair look{state.page() == m_page, state.focusedPage() == m_page};
        // m_look starts empty, so the first call always sets the description and repaints.
        if (m_look == look)
            return;
        m_look = look;
        // The selection is also given to assistive tools, as the description "selected".
        setAccessibleDescription(look.first ? QStringLiteral("selected") : QString());
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Example: padding 12, icon 18, spacing 10 and padding 12 give a width of 52 plus the
        // title's advance. With a font 16 pixels high, the height is 7 + max(18, 16) + 7 = 32.
        return {sidebarItemPaddingH + sidebarIconSize + sidebarIconSpacing + metrics.horizontalAdvance(text()) +
                    sidebarItemPaddingH,
                sidebarItemPaddingV + std::max(sidebarIconSize, metrics.height()) + sidebarItemPaddingV};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& state = m_content.state();
        const bool selected = state.page() == m_page;
        // The focus outline is drawn only when this item has keyboard focus, is the state's
        // focused page and is not selected; a selected item shows its fill instead.
        const bool focused = hasFocus() && state.focusedPage() == m_page && !selected;
        const QColor primary = palette().color(QPalette::WindowText);
        QPainterPath shape;
        // Inset by half a pixel so the antialiased one-pixel outline lies on whole pixels.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (selected)
            painter.fillPath(shape, withAlpha(primary, 0.10));
        if (focused) {
            painter.setPen(QPen(withAlpha(primary, 0.35), 1));
            painter.drawPath(shape);
        }
        const QColor ink = selected ? primary : DesignPalette::sideInk().resolve();
        const QRect iconRect(sidebarItemPaddingH, (height() - sidebarIconSize) / 2, sidebarIconSize, sidebarIconSize);
        // The pixmap is taken at the screen's device pixel ratio, so the icon stays sharp on
        // high-density displays.
        QPixmap picture = icon().isNull() ? QPixmap()
                                          : icon().pixmap(QSize(sidebarIconSize, sidebarIconSize), devicePixelRatioF());
        if (!picture.isNull()) {
            QPainter tint(&picture);
            // SourceIn keeps the icon's alpha and replaces its colours with the ink, so every icon
            // is drawn in the item's single text colour.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(picture.rect(), ink);
        }
        if (!picture.isNull())
            painter.drawPixmap(iconRect, picture);
        painter.setPen(ink);
        painter.setFont(font());
        const int textLeft = sidebarItemPaddingH + sidebarIconSize + sidebarIconSpacing;
        const QRect textRect(textLeft, 0, width() - textLeft - sidebarItemPaddingH, height());
        // A title wider than the space left after the icon is cut with an ellipsis at the right.
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        // Focus that arrives by Tab or by click is recorded in the content's state, which decides
        // where the outline is drawn.
        m_content.noteFocus(m_page);
    }

    // Up and Down move through the content's state. Left and Right are consumed and do nothing.
    // Other keys, such as Space to click, go to the base button.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Up:
            m_content.move(SettingsContentState::Move::up);
            return;
        case Qt::Key_Down:
            m_content.move(SettingsContentState::Move::down);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
            return;
        default:
            QAbstractButton::keyPressEvent(event);
        }
    }

private:
    SettingsPage m_page;
    SettingsContent& m_content;
    std::optional<std::pair<bool, bool>> m_look; // selected, focused page: as last drawn
};

// m_signals is made from m_model in the member-initializer list, so it relies on m_model being
// declared before it.
SettingsContent::SettingsContent(std::shared_ptr<AppModel> model, bool solid, SettingsNavigation& navigation,
                                 Environment environment, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_solid(solid), m_navigation(navigation),
      m_environment(std::move(environment)), m_signals(std::make_unique<ModelSignals>(m_model)),
      m_presets(std::make_shared<PresetField>()) {
    setObjectName(QStringLiteral("settingsContent"));
    setMinimumSize(860, 600);
    setFont(bodyFont());
    SettingsTheme::setTextColor(*this, DesignPalette::ink());

    // The order of additions sets the order on screen. buildSidebar adds the sidebar to this
    // layout first (there is no old one yet), then the divider and then the page side follow.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSidebar();
    auto* divider = new Divider(this);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    layout->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsPageArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("settingsPageAreaContent"));
    // The area is as high as its content at the width it is given: wrapped texts' minimum
    // heights (each as if narrow) would otherwise ask for more and bring a scroll bar to a page
    // that fits.
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    area->setAutoFillBackground(true);
    followPageBackground(*area);
    // The page's column, centred between two spaces that take what its maximum width leaves.
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(28, 12, 28, 28);
    row->setSpacing(0);
    auto* column = new QWidget(area);
    column->setObjectName(QStringLiteral("settingsPageColumn"));
    // The column stops at the content's maximum width. The two expanding spacers beside it share
    // what is left, which centres it.
    column->setMaximumWidth(SettingsLayout::contentMaximumWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(column, 1);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_areaLayout = new QVBoxLayout(column);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->setSpacing(22);
    // A placeholder header; rebuildHeader puts a new widget in its place in the area layout.
    m_header = new QWidget(column);
    m_areaLayout->addWidget(m_header);
    auto* pageHolder = new QWidget(column);
    pageHolder->setObjectName(QStringLiteral("settingsPageHolder"));
    m_pageLayout = new QVBoxLayout(pageHolder);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->addWidget(pageHolder);
    // The stretch takes the spare height, so a short page stays at the top.
    m_areaLayout->addStretch(1);
    m_scroll->setWidget(area);

    // The scrolled page over the banner's place.
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("settingsPageSide"));
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    sideLayout->addWidget(m_scroll, 1);
    // The banner sits below the scroll area and stays hidden until showAttention receives a
    // message.
    m_banner = new QWidget(side);
    m_banner->setObjectName(QStringLiteral("settingsBanner"));
    m_banner->setAutoFillBackground(true);
    followPageBackground(*m_banner);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(28, 10, 28, 14);
    bannerRow->setSpacing(0);
    // The attention box has the same maximum width and centring as the page column above it.
    auto* box = new Card(10, true, m_banner);
    box->setObjectName(QStringLiteral("settingsAttentionBox"));
    box->setMaximumWidth(SettingsLayout::contentMaximumWidth);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    m_attention = text(QString(), bodyFont(), DesignPalette::ink(), QStringLiteral("settingsAttention"), box);
    boxLayout->addWidget(m_attention);
    bannerRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bannerRow->addWidget(box, 1);
    bannerRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_banner->hide();
    sideLayout->addWidget(m_banner);
    layout->addWidget(side, 1);

    // A page request applies the request. A new sheet or presentation epoch only checks whether
    // the page must be rebuilt. The observer token is removed in the destructor.
    m_navigationObserver = m_navigation.observe([this](SettingsNavigation::Field field) {
        if (field == SettingsNavigation::Field::requested)
            applyRequestedPage();
        else if (field == SettingsNavigation::Field::sheetEpoch || field == SettingsNavigation::Field::presentationEpoch)
            rebuildPageIfNeeded();
    });
    connect(m_signals.get(), &ModelSignals::changed, this, [this] { followModel(); });
    // The first refresh builds the header and the current page.
    refresh();
}

void SettingsContent::followModel() {
    // Content nobody sees does not follow the model (its clock ticks while holds exist): it is
    // brought up to date when it is shown again.
    if (!isVisible()) {
        // Marks the content for a full refresh at the next showEvent.
        m_stale = true;
        return;
    }
    refresh();
}

SettingsContent::~SettingsContent() { m_navigation.removeObserver(m_navigationObserver); }

void SettingsContent::buildSidebar() {
    // Rebuilding is possible after construction: the old sidebar is kept until its new one takes
    // its place, and the old item list is dropped before new items are made.
    auto* old = m_sidebar;
    m_items.clear();
    m_sidebar = new DesignSidebarBackground(m_solid, this);
    m_sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* brand = new QWidget(m_sidebar);
    brand->setObjectName(QStringLiteral("settingsBrand"));
    auto* brandLayout = new QHBoxLayout(brand);
    brandLayout->setContentsMargins(22, 8, 22, 0);
    brandLayout->setSpacing(10);
    if (m_environment.brandImage) {
        auto* glyph = new QLabel(brand);
        glyph->setObjectName(QStringLiteral("settingsBrandGlyph"));
        // Converted to premultiplied ARGB, so the SourceIn fill keeps the glyph's shape and gives
        // it the sidebar's selection colour.
        QImage tinted = m_environment.brandImage->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), DesignPalette::sideSelection().resolve());
        tint.end();
        // The glyph is scaled to exactly 36 by 34, ignoring its aspect ratio.
        glyph->setPixmap(QPixmap::fromImage(tinted.scaled(36, 34, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        glyph->setFixedSize(36, 34);
        brandLayout->addWidget(glyph);
    }
    auto* wordmark = text(QStringLiteral("oculant"), SettingsTheme::wordmark(38), DesignPalette::sideSelection(),
                          QStringLiteral("settingsWordmark"), brand);
    wordmark->setWordWrap(false);
    brandLayout->addWidget(wordmark);
    brandLayout->addStretch(1);
    column->addWidget(brand);

    auto* listScroll = new QScrollArea(m_sidebar);
    listScroll->setObjectName(QStringLiteral("settingsPageList"));
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 0, 12, 0);
    listLayout->setSpacing(sidebarItemSpacing);
    // The theme is worked out once for the whole list, not once per item.
    const auto theme = sidebarTheme();
    for (const SettingsPage page : allSettingsPages()) {
        // Items are made in allSettingsPages() order; focusSidebarItem indexes m_items on that
        // order.
        auto* item = new SidebarItem(page, *this, pageIcon(page, m_environment.resourceBundle, theme), list);
        m_items.push_back(item);
        listLayout->addWidget(item);
    }
    listLayout->addStretch(1);
    listScroll->setWidget(list);
    // A transparent viewport lets the sidebar background show through the list.
    listScroll->viewport()->setAutoFillBackground(false);
    column->addWidget(listScroll, 1);
    column->addSpacing(14);

    // The content's layout is the QHBoxLayout made in the constructor.
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    if (old) {
        // replaceWidget keeps the sidebar's position in the row; the QLayoutItem it returns
        // belongs to the caller.
        delete layout->replaceWidget(old, m_sidebar); // the old item is ours to delete
        discardWidget(old);
    } else {
        layout->addWidget(m_sidebar);
    }
}

void SettingsContent::setSolid(bool solid) {
    // Setting the same value again does not rebuild the sidebar.
    if (solid == m_solid)
        return;
    m_solid = solid;
    // The fill style is passed only to the sidebar background's constructor, so a change needs a
    // new sidebar.
    buildSidebar();
}

void SettingsContent::applyRequestedPage() {
    // When the state has no new request to take, nothing is refreshed and focus does not move.
    if (!m_state.applyRequestedPage(m_navigation))
        return;
    refresh();
    focusSidebarItem();
}

// Clicks and key moves alike change the state, refresh everything and move focus to the item.
void SettingsContent::select(SettingsPage page) {
    m_state.select(page);
    refresh();
    focusSidebarItem();
}

void SettingsContent::move(SettingsContentState::Move direction) {
    m_state.move(direction);
    refresh();
    focusSidebarItem();
}

// The focused page's item takes the keyboard focus.
void SettingsContent::focusSidebarItem() {
    // Without a focused page, keyboard focus stays where it is.
    if (const auto focused = m_state.focusedPage())
        m_items[sidebarIndex(*focused)]->setFocus(Qt::OtherFocusReason);
}

// A change of focus only repaints sidebar items; the header and page are not touched.
void SettingsContent::noteFocus(SettingsPage page) {
    m_state.focus(page);
    refreshSidebar();
}

void SettingsContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request made while the content was hidden is applied first.
    applyRequestedPage();
    m_presets->shown(*m_model);
    // std::exchange reads the flag and clears it. A content that missed model changes refreshes
    // fully; otherwise only the page refreshes.
    if (std::exchange(m_stale, false))
        refresh();
    else if (m_page)
        m_page->refresh();
}

void SettingsContent::refreshSidebar() {
    for (auto* item : m_items)
        item->follow(m_state);
}

void SettingsContent::refresh() {
    // Runs first, so the sidebar matches the selection that the header and page below use.
    refreshSidebar();
    const AppModel& model = *m_model;
    const SettingsPage shown = m_state.shownPage();
    const bool recovery = SettingsContentState::showsRecovery(model);

    // The header is made again only when what it shows changed, so a click on one of its buttons
    // is never cut short by the model's clock.
    HeaderFacts facts{shown,
                      SettingsContentState::showsWelcome(model),
                      model.settingsRecoveryIssue(),
                      recovery ? SettingsContentState::recoveryMessage(model) : std::nullopt,
                      m_state.recoveryError(),
                      m_state.recoveryNote()};
    // The header is replaced only when a fact it shows differs from the last built header.
    if (m_headerFacts != facts) {
        m_headerFacts = std::move(facts);
        rebuildHeader(model);
    }
    // During recovery there is no attention banner; the recovery card takes its place in the
    // header.
    showAttention(recovery ? std::nullopt : model.status().attention());

    // During recovery the page holder is hidden and only the header shows.
    m_pageLayout->parentWidget()->setVisible(!recovery);
    // m_presets is shared with the Keep Awake page, so it is updated before that page is rebuilt
    // or refreshed.
    m_presets->follow(model);
    rebuildPageIfNeeded();
    if (m_page)
        m_page->refresh();
}

void SettingsContent::rebuildHeader(const AppModel& model) {
    const SettingsPage shown = m_state.shownPage();
    const bool recovery = SettingsContentState::showsRecovery(model);
    // The new header is built beside the old one and swapped in only when complete.
    auto* header = new QWidget(m_header->parentWidget());
    header->setObjectName(QStringLiteral("settingsHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    if (SettingsContentState::showsWelcome(model))
        layout->addWidget(makeWelcomeCard());
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(text(QString::fromStdString(SettingsContentState::pageHeading(shown)), SettingsTheme::heading(34),
                           DesignPalette::ink(), QStringLiteral("settingsPageTitle"), header));
    titles->addWidget(text(QString::fromUtf8(pageDetail(shown).data(), static_cast<qsizetype>(pageDetail(shown).size())),
                           bodyFont(), DesignPalette::ink2(), QStringLiteral("settingsPageDetail"), header));
    layout->addLayout(titles);
    if (recovery) {
        layout->addWidget(makeRecoveryCard(model));
    } else {
        if (const auto& note = m_state.recoveryNote()) {
            auto* shownNote = text(QString::fromStdString(inertText(*note)), bodyFont(), DesignPalette::ink(),
                                   QStringLiteral("settingsRecoveryNote"), header);
            // The note can be selected with the mouse, so its text can be copied.
            shownNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(shownNote);
        }
    }
    // Replacing in place keeps the header above the page holder in the area layout.
    delete m_areaLayout->replaceWidget(m_header, header); // the old item is ours to delete
    discardWidget(m_header);
    m_header = header;
}

void SettingsContent::showAttention(const std::optional<std::string>& attention) {
    // The message may hold outside text (a path, a label): shown by the one inert-text rule.
    const QString shown = attention ? QString::fromStdString(inertText(*attention)) : QString();
    // The label is written only when its text changes.
    if (m_attention->text() != shown)
        m_attention->setText(shown);
    // The banner is visible exactly when there is a message; an empty string still shows it.
    m_banner->setVisible(attention.has_value());
}

void SettingsContent::rebuildPageIfNeeded() {
    const PageIdentity identity = pageIdentity();
    // The Why Awake page is a snapshot of the moment the window is shown: every presentation
    // takes a new one.
    const std::optional<int> presentation = m_state.shownPage() == SettingsPage::inspector
                                                ? std::optional<int>(m_navigation.presentationEpoch())
                                                : std::nullopt;
    // Example: the inspector was built at presentation 3, and showing the window again brings
    // presentation 4, so it is rebuilt with the same identity. Other pages have no presentation,
    // so epoch changes do not rebuild them.
    if (m_builtIdentity == identity && m_builtPresentation == presentation)
        return;
    m_builtIdentity = identity;
    m_builtPresentation = presentation;
    discardWidget(m_page);
    m_page = makePage(m_state.shownPage());
    m_pageLayout->addWidget(m_page);
    // A new page always opens scrolled to the top.
    m_scroll->verticalScrollBar()->setValue(0);
}

SettingsPageView* SettingsContent::makePage(SettingsPage page) {
    switch (page) {
    case SettingsPage::overview:
        return new OverviewPage(m_model);
    case SettingsPage::hotKeys:
        return new HotKeysPage(m_model, m_environment.presentSheet);
    case SettingsPage::general: {
        // The General page has an empty slot; the transfer section is added to its layout and the
        // slot is then shown.
        auto* general = new GeneralPage(m_model, m_environment.loginItem);
        QWidget* place = general->preferencesFileSlot();
        place->layout()->addWidget(
            new SettingsTransferSection(m_model, m_environment.filePicker, m_environment.presentSheet, place));
        place->show();
        return general;
    }
    case SettingsPage::menuBar:
        return new MenuBarPage(m_model, {m_environment.glyphImages, m_environment.reduceMotion, m_environment.filePicker});
    case SettingsPage::keepAwake:
        return new KeepAwakePage(m_model, m_presets);
    case SettingsPage::safety:
        return new SafetyPage(m_model);
    case SettingsPage::notifications:
        return new NotificationsPage(m_model, m_environment.filePicker);
    case SettingsPage::about:
        return new AboutPage(m_model, m_environment.brandImage, m_environment.urlOpener);
    case SettingsPage::triggers:
        return new TriggersPage(m_model, m_environment.presentSheet, m_environment.urlOpener,
                                makeRunningApplicationChooser([weak = std::weak_ptr<AppModel>(m_model)] {
                                    auto held = weak.lock();
                                    return held ? held->triggers().sources().applications().running
                                                : std::set<std::string>{};
                                }, m_model->user()));
    case SettingsPage::inspector: {
        // The hold labels are copied when the page is built, so the inspector shows them as they
        // were at that moment.
        std::vector<std::string> labels;
        for (const auto& hold : m_model->engine().holds())
            labels.push_back(hold.label);
        return new InspectorPage(std::move(labels),
                                 InspectorContent::systemReport(
                                     m_model->processID(),
                                     runtimeDirectory(m_environment.simulatedRoot, m_model->user()),
                                     m_environment.buses));
    }
    case SettingsPage::statistics:
        return new StatisticsPage(m_model, m_environment.presentSheet, m_environment.filePicker,
                                  m_environment.calendar);
    case SettingsPage::advanced:
        return new AdvancedPage(m_model, m_environment.filePicker);
    case SettingsPage::automation:
        return new AutomationPage(m_model, m_environment.cliInstallation);
    case SettingsPage::closedLid:
        return new ClosedLidPage(m_model);
    case SettingsPage::driveAlive:
        return new DriveAlivePage(m_model);
    // Any page not listed here gets the placeholder page below.
    default:
        break;
    }
    // A page this version does not offer yet.
    class Unavailable final : public SettingsPageView {
    public:
        Unavailable() {
            setObjectName(QStringLiteral("unavailablePage"));
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new SettingsNote(QStringLiteral("This page isn\u2019t available in this version of Oculant."),
                                               DesignPalette::ink2(), this));
        }
        void refresh() override {}
    };
    return new Unavailable;
}

QWidget* SettingsContent::makeWelcomeCard() {
    // Made without a parent; the header layout reparents it when it is added.
    auto* card = new Card(4, false, nullptr);
    card->setObjectName(QStringLiteral("settingsWelcome"));
    auto* layout = cardLayout(card, 10);
    layout->addWidget(text(QString::fromUtf8(SettingsContentState::welcomeTitle), SettingsTheme::heading(28),
                           DesignPalette::ink(), QStringLiteral("welcomeTitle"), card));
    layout->addWidget(text(QString::fromUtf8(SettingsContentState::welcomeText), bodyFont(), DesignPalette::ink(),
                           QStringLiteral("welcomeText"), card));
    auto* start = settingsButton(QString::fromUtf8(SettingsContentState::getStartedTitle), true,
                                 QStringLiteral("welcomeGetStarted"), card);
    connect(start, &QPushButton::clicked, this, [this] {
        // Onboarding is completed first; the window closes only when the environment gives a close
        // function.
        completeOnboarding(*m_model);
        if (m_environment.close)
            m_environment.close();
    });
    layout->addWidget(start, 0, Qt::AlignLeft);
    return card;
}

QWidget* SettingsContent::makeRecoveryCard(const AppModel& model) {
    auto* card = new Card(10, true, nullptr);
    card->setObjectName(QStringLiteral("settingsRecovery"));
    auto* layout = cardLayout(card, 12);
    auto add = [&](const QString& shown, const QFont& font, const DesignColor& color, const QString& name) {
        layout->addWidget(text(shown, font, color, name, card));
    };
    add(QString::fromUtf8(SettingsContentState::recoveryTitle), SettingsTheme::heading(26), DesignPalette::ink(),
        QStringLiteral("recoveryTitle"));
    add(QString::fromUtf8(SettingsContentState::recoveryExplanation), bodyFont(), DesignPalette::ink(),
        QStringLiteral("recoveryExplanation"));
    // With no issue stored, the issue line is empty.
    add(QString::fromStdString(inertText(model.settingsRecoveryIssue().value_or(""))), bodyFont(), DesignPalette::ink2(),
        QStringLiteral("recoveryIssue"));
    if (const auto message = SettingsContentState::recoveryMessage(model))
        add(QString::fromStdString(inertText(*message)), bodyFont(), DesignPalette::ink(), QStringLiteral("recoveryMessage"));
    add(QString::fromUtf8(SettingsContentState::recoveryResetText), bodyFont(), DesignPalette::ink(),
        QStringLiteral("recoveryResetText"));
    if (const auto& error = m_state.recoveryError())
        add(QString::fromStdString(inertText(*error)), bodyFont(), DesignPalette::danger(), QStringLiteral("recoveryError"));
    auto* reset = settingsButton(QString::fromUtf8(SettingsContentState::resetButtonTitle), true,
                                 QStringLiteral("recoveryReset"), card);
    connect(reset, &QPushButton::clicked, this, [this] { confirmReset(); });
    layout->addWidget(reset, 0, Qt::AlignLeft);
    return card;
}

// The confirmation opens as a sheet of the window and answers through its buttons.
void SettingsContent::confirmReset() {
    auto* alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("recoveryResetAlert"));
    // The alert deletes itself when closed, so nothing here keeps a pointer to it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QString::fromUtf8(SettingsContentState::resetAlertTitle));
    alert->setInformativeText(QString::fromUtf8(SettingsContentState::resetAlertMessage));
    auto* confirm = alert->addButton(QString::fromUtf8(SettingsContentState::resetConfirmTitle),
                                     QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("recoveryResetConfirm"));
    auto* cancel = alert->addButton(QString::fromUtf8(SettingsContentState::resetCancelTitle), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("recoveryResetCancel"));
    // Cancel is both the default and the escape button, so Return and Escape never reset the
    // settings.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        // Any button other than the confirm button does nothing.
        if (button != confirm)
            return;
        // After a reset the content refreshes, so the recovery card makes way for the pages once
        // the model no longer calls for it.
        m_state.resetUnreadableSettings(*m_model);
        refresh();
    });
    // Shown as a sheet when the environment gives a presenter; otherwise QMessageBox::open shows
    // it window-modal.
    if (m_environment.presentSheet)
        m_environment.presentSheet(alert);
    else
        alert->open();
}

} // namespace oculant
