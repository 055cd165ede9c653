#include "OculantModel/Menu/MenuBarController.h"

#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/Glyphs/Glyph.h"
#include "OculantModel/Menu/AccessibilitySettingsSource.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/InertText.h"

#include <algorithm>
#include <cmath>

namespace oculant {

namespace {

constexpr double burstFrame = 0.125;
constexpr double burstLength = 2;

// The closed-lid mark: a black bar of one point along the bottom edge, 5 points in from each side.
void drawClosedLidBar(GlyphImage& image) {
    for (GlyphBitmap& bitmap : image.representations) {
        if (!bitmap.isValid())
            continue;
        const int scale = std::max(1, static_cast<int>(bitmap.width / GlyphImage::pointWidth));
        const int inset = 5 * scale;
        for (int y = bitmap.height - scale; y < bitmap.height; ++y)
            for (int x = inset; x < bitmap.width - inset; ++x) {
                auto* pixel = &bitmap.pixels[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
                pixel[0] = pixel[1] = pixel[2] = 0;
                pixel[3] = 255;
            }
    }
    image.isTemplate = true;
}

} // namespace

std::shared_ptr<MenuBarController> MenuBarController::create(std::shared_ptr<AppModel> model, StatusItemHosting& host,
                                                             const AccessibilitySettingsSource& accessibility,
                                                             Executor& executor, const Clock& clock,
                                                             AwakeMenuActions actions) {
    std::shared_ptr<MenuBarController> controller(
        new MenuBarController(std::move(model), host, accessibility, executor, clock, std::move(actions)));
    std::weak_ptr<MenuBarController> weak = controller;
    host.onClick = [weak](StatusItemClick click) {
        if (auto live = weak.lock())
            live->clicked(click);
    };
    host.onMenuWillOpen = [weak] {
        if (auto live = weak.lock())
            live->menuWillOpen();
    };
    host.onMenuDidClose = [weak] {
        if (auto live = weak.lock())
            live->menuDidClose();
    };
    host.onSeenChange = [weak] {
        if (auto live = weak.lock())
            live->seenChanged();
    };
    controller->m_clockWatch.start(controller->m_model, [](const AppModel& watched, Date after) {
        return watched.status().statusLineChangesAt(after);
    });
    return controller;
}

MenuBarController::MenuBarController(std::shared_ptr<AppModel> model, StatusItemHosting& host,
                                     const AccessibilitySettingsSource& accessibility, Executor& executor,
                                     const Clock& clock, AwakeMenuActions actions)
    : m_model(std::move(model)), m_host(host), m_accessibility(accessibility), m_executor(executor), m_clock(clock),
      m_actions(std::move(actions)), m_began(clock.uptime()) {}

// The host's callbacks hold the controller weakly: they may stay behind, and a controller made
// after this one has already put its own there.
MenuBarController::~MenuBarController() { stop(); }

void MenuBarController::stop() {
    m_stopped = true;
    m_clockWatch.stop();
    invalidate(m_motion);
    if (m_shown) {
        m_shown = false;
        m_host.setVisible(false);
    }
}

double MenuBarController::microMotionPeriod(Glyph glyph, Motion motion) {
    const bool lively = motion == Motion::lively;
    switch (glyph) {
    case Glyph::bugEyes:
        return lively ? 5 : 10;
    case Glyph::spiralEyes:
        return lively ? 6 : 12;
    case Glyph::can:
    case Glyph::catCans:
        break;
    }
    return 8;
}

void MenuBarController::invalidate(std::optional<TimerID>& timer) {
    if (timer)
        m_executor.cancel(*timer);
    timer.reset();
}

bool MenuBarController::closedLidArmed() const {
    const auto& state = m_model->closedLid().controller().state();
    return state && state->enabled;
}

void MenuBarController::refresh() {
    // Setting the model's message below notifies the model's observers, and one of them may call
    // back in here: that inner call has nothing to add to the one already running.
    if (m_refreshing || m_stopped)
        return;
    m_refreshing = true;
    try {
        refreshSteps();
    } catch (...) {
        m_refreshing = false;
        throw;
    }
    m_refreshing = false;
}

void MenuBarController::refreshSteps() {
    const AppModel& model = *m_model;
    const AppSettings& settings = model.settings();
    if (m_openMenu && m_presentedMenu) {
        AwakeMenu::refreshStatus(*m_presentedMenu, model);
        m_host.refreshOpenMenu(*m_presentedMenu);
    }

    const auto& holds = model.engine().holds();
    const bool awake = !holds.empty();
    const bool reduceMotion = m_accessibility.reduceMotion();
    const std::string identity = model.status().glyphSelectionID();

    if (m_lastGlyphIdentity != identity) {
        m_cache.clear();
        m_lastFrame.clear();
    }
    const bool unchanged = awake == m_wasAwake && m_lastGlyphIdentity == identity && m_lastMotion == settings.motion &&
                           reduceMotion == m_reducedMotion;
    if (!unchanged) {
        m_wasAwake = awake;
        m_lastGlyphIdentity = identity;
        m_lastMotion = settings.motion;
        m_reducedMotion = reduceMotion;
        m_began = m_clock.uptime();
        invalidate(m_motion);
        const bool moves = awake && !reduceMotion && settings.motion != Motion::off && !settings.useCustomGlyph &&
                           settings.glyph != Glyph::catCans;
        m_period = moves ? microMotionPeriod(settings.glyph, settings.motion) : 0;
    }

    updateImage();
    // A restart begins a burst at once.
    if (!unchanged)
        scheduleMotion();
    if (!m_host.hasButton())
        return;

    const auto countdown = model.status().countdown();
    const std::string text = countdown ? " " + *countdown : std::string();
    const auto attention = model.status().attention();
    m_host.setTitle({model.status().attentionNeedsUser(), text});
    m_host.setFontSize(settings.countdownTextSize == CountdownTextSize::small ? 11 : 12);
    const bool dims = settings.useCustomGlyph ? settings.customGlyphDimIdle : settings.lowOpacityIdle;
    m_host.setAlpha(dims && !awake ? 0.5 : 1.0);

    // The tooltip carries the countdown too: a tray has no room for it beside the picture.
    std::string toolTip = "Oculant: " + model.status().statusLine();
    if (closedLidArmed())
        toolTip += ". Closed-lid armed.";
    if (attention)
        toolTip += ". " + *attention;
    // The message may hold outside text (a path, a label): one line that reads as written.
    m_host.setToolTip(inertText(toolTip));

    // The item comes on show once it has its picture and tooltip, never empty.
    if (!m_shown) {
        m_shown = true;
        m_host.setVisible(true);
    }
}

bool MenuBarController::bursting() const {
    return m_motion && m_motionBurst <= m_clock.uptime() + 1e-9;
}

double MenuBarController::burstBegan(double moment) const {
    if (!animates() || moment <= m_began)
        return m_began;
    // A moment computed as a burst's start plus its eighths counts in that burst.
    return m_began + std::floor((moment - m_began) / m_period + 1e-9) * m_period;
}

std::string MenuBarController::frameNameAt(double moment) const {
    const AppSettings& settings = m_model->settings();
    const bool awake = !m_model->engine().holds().empty();
    if (settings.useCustomGlyph)
        return awake ? "on" : "off";
    // Bug eyes count from the start of each burst, the other glyphs from the restart.
    const double reference = settings.glyph == Glyph::bugEyes ? burstBegan(moment) : m_began;
    return std::string(
        frame(settings.glyph, awake, moment - reference, settings.motion, m_accessibility.reduceMotion()));
}

std::string MenuBarController::imageKey(const std::string& frameName) const {
    return m_model->status().glyphSelectionID() + frameName + (closedLidArmed() ? "armed" : "");
}

void MenuBarController::scheduleMotion() {
    // The burst shows the frame of every eighth of a second for two seconds, at each restart and
    // then every micro-motion period; most of those frames are the one already on show, so it
    // wakes only for the eighths that change it. Nothing moves where no one can see it.
    invalidate(m_motion);
    if (!animates() || m_stopped || !m_host.canBeSeen())
        return;
    const int lastStep = static_cast<int>(std::lround(burstLength / burstFrame));
    const double now = m_clock.uptime();
    // Every burst after the restart's shows the same changes, so looking one burst past the
    // current one finds the next change if there is one.
    const double current = burstBegan(now);
    for (int burst = 0; burst <= 1; ++burst) {
        const double began = current + burst * m_period;
        for (int step = 1; step <= lastStep; ++step) {
            const double at = began + step * burstFrame;
            // Steps already past (a late timer) are covered by the frame shown now.
            if (at <= now || imageKey(frameNameAt(at)) == m_lastFrame)
                continue;
            m_motionBurst = began;
            m_motion = m_executor.schedule(std::max(0.0, at - now), [weak = weak_from_this(), at] {
                auto live = weak.lock();
                if (!live || live->m_stopped)
                    return;
                live->m_motion.reset();
                live->updateImage(at);
                live->scheduleMotion();
            });
            return;
        }
    }
}

void MenuBarController::seenChanged() {
    if (m_stopped)
        return;
    if (!m_host.canBeSeen()) {
        invalidate(m_motion);
        return;
    }
    // Seen again: the frame of this moment, as if the motion had run all along, then its next
    // change.
    updateImage();
    scheduleMotion();
}

void MenuBarController::updateImage(std::optional<double> at) {
    if (m_stopped)
        return;
    AppModel& model = *m_model;
    const std::string frameName = frameNameAt(at ? std::max(*at, m_clock.uptime()) : m_clock.uptime());
    const bool armed = closedLidArmed();
    const std::string key = imageKey(frameName);
    if (key == m_lastFrame)
        return;

    auto cached = m_cache.find(key);
    if (cached == m_cache.end()) {
        if (auto image = model.status().menuGlyphImage(frameName)) {
            if (armed)
                drawClosedLidBar(*image);
            cached = m_cache.emplace(key, std::move(*image)).first;
        }
    }
    if (cached == m_cache.end()) {
        // Only a new text is news: an equal message would notify again, and every notice redraws.
        if (model.message() != glyphFailureMessage)
            model.setMessage(std::string(glyphFailureMessage));
        return;
    }
    if (m_host.hasButton())
        m_host.setImage(cached->second);
    m_lastFrame = key;
}

void MenuBarController::clicked(StatusItemClick click) {
    const bool opensMenu = (click == StatusItemClick::left) != m_model->settings().swapClicks;
    if (opensMenu) {
        showMenu();
        return;
    }
    m_model->holds().toggle();
    refresh();
}

void MenuBarController::showMenu() {
    if (!m_host.hasButton() || m_stopped)
        return;
    // The menu's rows show the time left of each hold as of the model's clock.
    m_model->holds().catchUp();
    auto menu = std::make_shared<MenuSpec>(AwakeMenu::make(m_model, m_actions));
    ++m_menuGeneration;
    m_presentedMenu = menu;
    m_host.presentMenu(*menu);
}

void MenuBarController::menuWillOpen() { m_openMenu = true; }

void MenuBarController::menuDidClose() {
    m_openMenu = false;
    // The menu's row may still be running its action: the menu is let go on the next turn.
    m_executor.post([weak = weak_from_this(), generation = m_menuGeneration] {
        auto live = weak.lock();
        if (live && live->m_menuGeneration == generation)
            live->m_presentedMenu.reset();
    });
}

} // namespace oculant
