// OculantApp: the application process.
#include "OculantUI/ApplicationDelegate.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// SIGTERM (and SIGINT from a terminal) are ordinary quit requests: they are read from a
// signalfd on the main loop, so the quit runs as normal main-thread work.
int blockQuitSignals() {
    sigset_t quitSet;
    sigemptyset(&quitSet);
    sigaddset(&quitSet, SIGTERM);
    sigaddset(&quitSet, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitSet, nullptr);
    const int descriptor = signalfd(-1, &quitSet, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the signals would stay blocked for good: let them end the process
    // the ordinary way instead.
    if (descriptor < 0)
        pthread_sigmask(SIG_UNBLOCK, &quitSet, nullptr);
    return descriptor;
}

} // namespace

int main(int argc, char** argv) {
    // A peer that hangs up must not kill the application.
    std::signal(SIGPIPE, SIG_IGN);
    const int quitSignals = blockQuitSignals();

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Oculant");
    QApplication::setQuitOnLastWindowClosed(false);

    oculant::ApplicationDelegate delegate;
    if (const auto failure = delegate.start()) {
        std::fprintf(stderr, "Oculant couldn't start: %s\n", failure->c_str());
        return 1;
    }

    std::unique_ptr<QSocketNotifier> notifier;
    if (quitSignals >= 0) {
        notifier = std::make_unique<QSocketNotifier>(quitSignals, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&] {
            signalfd_siginfo info{};
            while (::read(quitSignals, &info, sizeof info) == sizeof info) {
            }
            delegate.terminate();
            QApplication::quit();
        });
    }

    const int status = QApplication::exec();
    delegate.terminate();
    return status;
}
