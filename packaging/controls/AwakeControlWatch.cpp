#include "controls/AwakeControlWatch.h"

#include "controls/FolderAppearanceWatch.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Processes/ProcessExit.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/signalfd.h>
#include <unistd.h>

namespace oculant {

namespace {

// Wakes the watch's own thread: every source only says "look again".
class Wakeup {
public:
    void look() {
        std::lock_guard lock(m_mutex);
        m_look = true;
        m_changed.notify_one();
    }
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_one();
    }
    // Waits for the next request; false once stopping was asked for.
    bool wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_look || m_stop; });
        m_look = false;
        return !m_stop;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_look = true; // the first reading
    bool m_stop = false;
};

// A timed awake value ends at its expiry; looking a millisecond later finds it ended.
constexpr double expirySlack = 0.001;

} // namespace

int AwakeControlWatch::run(const Tell& tell) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return 1;
    // Declared before the watches that read it, so it closes after they have ended.
    const FileDescriptor signalDescriptor(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signalDescriptor.valid())
        return 1;
    const int signals = signalDescriptor.get();

    const AwakeControlValueProvider provider(m_sources);
    auto wakeup = std::make_shared<Wakeup>();
    int status = 0;
    {
        DescriptorWatch signalWatch = watchDescriptor(signals, DescriptorReadiness::readable, [signals, wakeup] {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            wakeup->stop();
        });

        // Without a container the value stays off: there is nothing to watch.
        const auto store = AwakeControlStateStore::shared(m_sources.containerURL);
        std::unique_ptr<FolderAppearanceWatch> folder;
        DescriptorWatch folderWatch;
        if (store) {
            folder = std::make_unique<FolderAppearanceWatch>(store->directory());
            if (folder->descriptor() >= 0)
                folderWatch = watchDescriptor(folder->descriptor(), DescriptorReadiness::readable,
                                              [watch = folder.get(), wakeup] {
                                                  watch->drain();
                                                  wakeup->look();
                                              });
        }

        ProcessExit::Cancel cancelExit;
        std::optional<std::pair<std::int32_t, std::int64_t>> exitWatched;
        std::function<void()> cancelTimer;
        std::optional<AwakeControlValue> told;

        while (wakeup->wait()) {
            // Move the folder watch first, so that a change made while reading is heard.
            if (folder)
                folder->rearm();
            const auto reading = provider.read();

            // The application's exit ends its claim.
            std::optional<std::pair<std::int32_t, std::int64_t>> application;
            if (reading.application)
                application = {reading.application->processIdentifier, reading.application->startMicros};
            if (application != exitWatched) {
                if (cancelExit)
                    cancelExit();
                cancelExit = nullptr;
                exitWatched = application;
                if (application)
                    cancelExit = ProcessExit::registerExit(application->first, application->second,
                                                           [wakeup] { wakeup->look(); });
            }

            // A timed value ends at its expiry, whether or not the application publishes it.
            if (cancelTimer)
                cancelTimer();
            cancelTimer = nullptr;
            if (reading.expiry) {
                const double seconds = reading.expiry->since(m_sources.now());
                cancelTimer = timerTicker(std::max(seconds, 0.0) + expirySlack, [wakeup] { wakeup->look(); });
            }

            if (told != reading.value) {
                told = reading.value;
                if (!tell(reading.value)) {
                    status = 1;
                    break;
                }
            }
        }
        if (cancelTimer)
            cancelTimer();
        if (cancelExit)
            cancelExit();
        // The watches end before the folder and the signal descriptor they read.
        folderWatch.cancel();
        signalWatch.cancel();
    }
    return status;
}

} // namespace oculant
