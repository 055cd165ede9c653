#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Settings/SettingsContentState.h"
#include "OculantModel/Settings/SettingsNavigation.h"
#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantServices/Shell/CommandLineInstallation.h"

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace oculant {

class AppModel;
class BuiltInGlyphImages;
class DesignSidebarBackground;
class FilePicking;
class LoginItem;
class ModelSignals;
class PresetField;
class SettingsPageView;
class SidebarItem;
class UrlOpening;

// The settings window's content: the sidebar with the brand line and the fifteen pages, and the
// scrolling page area with the page's title and detail, the welcome and recovery cards, the
// attention box and the page. The page area is rebuilt whenever its identity (page, sheet epoch)
// changes; everything else follows the model at every change.
class SettingsContent final : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        std::function<void()> close;
        // Opens a dialog of the content as a sheet of the window (with open(), never exec()).
        std::function<void(QDialog*)> presentSheet;
        // The brand glyph and the About page's picture; nothing leaves them out.
        std::optional<QImage> brandImage;
        // The resource bundle (the sidebar's page pictures); empty for none.
        std::filesystem::path resourceBundle;
        std::shared_ptr<UrlOpening> urlOpener;
        // The pages' open and save panels.
        std::shared_ptr<FilePicking> filePicker;
        // Launch at login (the General page); without one its button stays disabled.
        std::shared_ptr<LoginItem> loginItem;
        // The built-in glyphs' frames for the Menu Bar page's tiles; without them the tiles
        // show titles only.
        std::shared_ptr<BuiltInGlyphImages> glyphImages;
        // The system's Reduce Motion setting, read whenever a preview moves.
        std::function<bool()> reduceMotion;
        // The command-line tool's link in ~/.local/bin (the Automation page's button).
        CommandLineInstallation cliInstallation;
        // Where the Why Awake page reads the power assertions: the simulated Mac, if any, and the
        // buses logind is asked on.
        SimulatedRoot simulatedRoot;
        BusAddresses buses;
        // The user's calendar, for the Statistics page's dates.
        std::function<Calendar()> calendar;
    };

    SettingsContent(std::shared_ptr<AppModel> model, bool solid, SettingsNavigation& navigation,
                    Environment environment, QWidget* parent = nullptr);
    ~SettingsContent() override;

    bool solid() const { return m_solid; }
    void setSolid(bool solid);
    // Selects the navigation's requested page, if any, and consumes the request.
    void applyRequestedPage();
    const SettingsContentState& state() const { return m_state; }
    PageIdentity pageIdentity() const { return m_state.identity(m_navigation.sheetEpoch()); }
    SettingsPageView* pageView() const { return m_page; }

    // The sidebar's actions, as clicks and keys reach them.
    void select(SettingsPage page);
    void move(SettingsContentState::Move direction);
    // Keyboard focus reached a sidebar item.
    void noteFocus(SettingsPage page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSidebar();
    void followModel();
    void refresh();
    void refreshSidebar();
    void focusSidebarItem();
    void rebuildHeader(const AppModel& model);
    void showAttention(const std::optional<std::string>& attention);
    void rebuildPageIfNeeded();
    SettingsPageView* makePage(SettingsPage page);
    QWidget* makeWelcomeCard();
    QWidget* makeRecoveryCard(const AppModel& model);
    void confirmReset();

    std::shared_ptr<AppModel> m_model;
    bool m_solid;
    // The model changed while the content was not shown.
    bool m_stale = false;
    SettingsNavigation& m_navigation;
    SettingsNavigation::ObserverID m_navigationObserver = 0;
    Environment m_environment;
    std::unique_ptr<ModelSignals> m_signals;
    SettingsContentState m_state;
    // The Keep Awake page's preset field, kept across pages while the window's content lives.
    std::shared_ptr<PresetField> m_presets;

    DesignSidebarBackground* m_sidebar = nullptr;
    std::vector<SidebarItem*> m_items;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_header = nullptr;        // welcome card, title, detail, recovery card, note
    // The attention box, pinned under the scrolled page: it comes and goes without moving what
    // the page shows.
    QWidget* m_banner = nullptr;
    QLabel* m_attention = nullptr;
    // What the header was made from.
    struct HeaderFacts {
        SettingsPage page;
        bool welcome;
        std::optional<std::string> recoveryIssue;
        std::optional<std::string> recoveryMessage;
        std::optional<std::string> recoveryError;
        std::optional<std::string> recoveryNote;
        friend bool operator==(const HeaderFacts&, const HeaderFacts&) = default;
    };
    std::optional<HeaderFacts> m_headerFacts;
    QVBoxLayout* m_pageLayout = nullptr;
    SettingsPageView* m_page = nullptr;
    std::optional<PageIdentity> m_builtIdentity;
    std::optional<int> m_builtPresentation; // the presentation a snapshot page was made for
    QVBoxLayout* m_areaLayout = nullptr;
};

} // namespace oculant
