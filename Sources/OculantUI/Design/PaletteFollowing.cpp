#include "OculantUI/Design/PaletteFollowing.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <unordered_set>
#include <vector>

namespace oculant {

namespace {

class PaletteFollower;

// Every follower alive.
std::unordered_set<PaletteFollower*>& paletteFollowers() {
    static std::unordered_set<PaletteFollower*> followers;
    return followers;
}

// One widget's follower for one purpose: a child of the widget, so that it ends with it.
class PaletteFollower final : public QObject {
  public:
    PaletteFollower(QWidget& widget, const char* purpose, std::function<void(QWidget&)> apply)
        : QObject(&widget), m_apply(std::move(apply)) {
        setObjectName(QLatin1String(purpose));
        paletteFollowers().insert(this);
    }
    ~PaletteFollower() override { paletteFollowers().erase(this); }

    void replace(std::function<void(QWidget&)> apply) { m_apply = std::move(apply); }
    void run() {
        if (m_apply)
            m_apply(static_cast<QWidget&>(*parent()));
    }

  private:
    std::function<void(QWidget&)> m_apply;
};

void runEveryFollower() {
    // A follower may make or end widgets (and with them followers): run a copy, skipping those
    // that ended meanwhile.
    std::vector<QPointer<PaletteFollower>> current;
    current.reserve(paletteFollowers().size());
    for (PaletteFollower* follower : paletteFollowers())
        current.emplace_back(follower);
    for (const auto& follower : current)
        if (follower)
            follower->run();
}

// Hears the application object's palette change, which Qt sends once per change.
class ApplicationPaletteWatcher final : public QObject {
  public:
    explicit ApplicationPaletteWatcher(QObject* application) : QObject(application) {
        application->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange)
            runEveryFollower();
        return false;
    }
};

void watchApplicationPalette() {
    static QPointer<ApplicationPaletteWatcher> watcher;
    if (!watcher && QCoreApplication::instance())
        watcher = new ApplicationPaletteWatcher(QCoreApplication::instance());
}

} // namespace

void followPalette(QWidget& widget, const char* purpose, std::function<void(QWidget&)> apply) {
    watchApplicationPalette();
    auto* follower = dynamic_cast<PaletteFollower*>(
        widget.findChild<QObject*>(QLatin1String(purpose), Qt::FindDirectChildrenOnly));
    if (follower)
        follower->replace(std::move(apply));
    else
        follower = new PaletteFollower(widget, purpose, std::move(apply));
    follower->run();
}

void reapplyPalette() {
    runEveryFollower();
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

} // namespace oculant
