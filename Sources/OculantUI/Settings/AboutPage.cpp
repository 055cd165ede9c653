/*
 * Builds the About settings page once, from the main bundle's information keys, the about content,
 * the support links and an optional icon. Only the update row and its button are kept for later.
 * refresh reads the updater's status and whether a check may start, through a weakly held model;
 * once the model is gone, refresh and the update button do nothing. Link buttons and credit
 * anchors all go to the shared URL opener, and the icon and credits take their colours through
 * followPalette.
 */
#include "OculantUI/Settings/AboutPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Menu/UrlOpening.h"
#include "OculantModel/Settings/AboutContent.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantServices/Shell/SupportLinks.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace oculant {

namespace {

// The main bundle's information keys, read each time the page is built.
JSON mainBundleInfo() {
    const auto bundle = ApplicationBundle::main();
    return bundle ? bundle->info() : JSON::object();
}

// The credits sentence as rich text of our own making: its runs escaped, its links as anchors in
// `linkColor` (a label's rich text takes the toolkit's link blue, not its palette's link role).
QString creditsText(const QColor& linkColor) {
    QString text;
    for (const auto& run : SupportLinks::credits()) {
        // Both the text and the URL are escaped, so a quote or angle bracket in either cannot
        // break the anchor or its style attribute.
        const QString escaped = QString::fromStdString(run.text).toHtmlEscaped();
        if (run.url)
            text += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                        .arg(QString::fromStdString(*run.url).toHtmlEscaped(), linkColor.name(QColor::HexRgb),
                             escaped);
        else
            text += escaped;
    }
    return text;
}

} // namespace

AboutPage::AboutPage(std::weak_ptr<AppModel> model, const std::optional<QImage>& icon,
                             std::shared_ptr<UrlOpening> opener, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    const JSON info = mainBundleInfo();
    // AboutContent reads the keys through a pointer; info outlives every use, since both calls
    // that take it run in this constructor.
    const JSON* keys = &info;

    auto* product = new SettingsGroup(QStringLiteral("OCULANT"), std::nullopt, this);
    product->setObjectName(QStringLiteral("aboutProduct"));
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("aboutHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(16);
    if (icon) {
        auto* picture = new QLabel(header);
        picture->setObjectName(QStringLiteral("aboutIcon"));
        picture->setFixedSize(64, 64);
        picture->setScaledContents(true);
        // The glyph is a template: drawn in the ink of the appearance, as the Menu Bar tiles are.
        followPalette(*picture, "aboutIconInk", [glyph = *icon](QWidget& label) {
            // The image is first converted to a format QPainter can draw into. With SourceIn, the
            // fill keeps the glyph's alpha but replaces its colour with the ink, so transparent
            // parts stay transparent.
            QImage inked = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tint(&inked);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(inked.rect(), DesignPalette::ink().resolve());
            tint.end();
            static_cast<QLabel&>(label).setPixmap(QPixmap::fromImage(inked));
        });
        headerLayout->addWidget(picture, 0, Qt::AlignVCenter);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = new SettingsText(QStringLiteral("Oculant"), SettingsTheme::heading(26), DesignPalette::ink(), header);
    name->setObjectName(QStringLiteral("aboutName"));
    auto* version = new SettingsText(QString::fromStdString(AboutContent::version(keys)),
                                     SettingsTheme::sans(13, DesignFont::Weight::regular), DesignPalette::ink2(), header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copyright = new SettingsText(QString::fromStdString(AboutContent::copyright(keys)),
                                       SettingsTheme::sans(11.5, DesignFont::Weight::regular), DesignPalette::ink2(), header);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    names->addWidget(name);
    names->addWidget(version);
    names->addWidget(copyright);
    headerLayout->addLayout(names, 1);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    product->addRow(header);

    auto* updates = new SettingsRow(QStringLiteral("App updates"));
    updates->setObjectName(QStringLiteral("aboutUpdates"));
    // Kept, with the button, so refresh can update them without rebuilding the page.
    m_updates = updates;
    m_checkForUpdates =
        settingsButton(QStringLiteral("Check for Updates\u2026"), false, QStringLiteral("aboutCheckForUpdates"));
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        // The page holds the model weakly; once the model is gone the click does nothing.
        if (auto owner = m_model.lock())
            owner->lifecycle().checkForUpdates();
    });
    updates->addControl(m_checkForUpdates);
    product->addRow(updates);
    layout->addWidget(product);

    auto* links = new SettingsGroup(QStringLiteral("LINKS"), std::nullopt, this);
    links->setObjectName(QStringLiteral("aboutLinks"));
    for (const auto& link : AboutContent::links()) {
        auto* row = new SettingsRow(QString::fromStdString(link.title), QString::fromStdString(link.detail));
        auto* open = settingsButton(QStringLiteral("Open"), false, QStringLiteral("aboutOpenLink"));
        // Every link button reads Open, so its accessible name carries the link title to tell the
        // buttons apart.
        open->setAccessibleName(QStringLiteral("Open ") + QString::fromStdString(link.title));
        // The URL is captured by value in each button's lambda, so it stays valid after the loop
        // ends.
        connect(open, &QPushButton::clicked, this, [this, url = link.url] {
            if (m_opener)
                m_opener->open(url);
        });
        row->addControl(open);
        links->addRow(row);
    }
    layout->addWidget(links);

    auto* credits = new QLabel(this);
    credits->setObjectName(QStringLiteral("aboutCredits"));
    credits->setTextFormat(Qt::RichText);
    credits->setWordWrap(true);
    credits->setAlignment(Qt::AlignHCenter);
    credits->setFont(SettingsTheme::sans(11.5, DesignFont::Weight::regular));
    SettingsTheme::setTextColor(*credits, DesignPalette::ink2());
    // The links in the control colour, the tint of the pages, in light and dark alike.
    followPalette(*credits, "aboutCreditsLinks", [](QWidget& label) {
        static_cast<QLabel&>(label).setText(creditsText(SettingsTheme::control().resolve()));
    });
    // The label emits the anchor's href here instead of opening it itself, so credit links go
    // through the same opener as the Open buttons.
    connect(credits, &QLabel::linkActivated, this, [this](const QString& url) {
        if (m_opener)
            m_opener->open(url.toStdString());
    });
    layout->addWidget(credits);
    // Fills the update row once at construction; later changes show only when refresh is called
    // again.
    refresh();
}

void AboutPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    m_updates->setDetail(QString::fromStdString(model->updater().statusText()));
    // The button is disabled while the updater says no check may start.
    m_checkForUpdates->setEnabled(model->updater().canCheckForUpdates());
}

} // namespace oculant
