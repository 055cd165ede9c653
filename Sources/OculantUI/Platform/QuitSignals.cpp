/*
 * Picks the signals that still have their default action, plus SIGTERM and SIGINT. It blocks them
 * on the calling thread and routes them to a non-blocking signalfd, so they arrive as readable
 * records instead of acting directly. drain() then counts how many are pending.
 */
#include "OculantUI/Platform/QuitSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace oculant {

std::vector<int> QuitSignals::candidates() {
    std::vector<int> numbers{SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
                             SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        numbers.push_back(number);
    return numbers;
}

sigset_t QuitSignals::takenSet() {
    sigset_t taken;
    sigemptyset(&taken);
    for (const int number : candidates()) {
        struct sigaction current {};
        // A signal counts as free only when its handler is SIG_DFL without SA_SIGINFO. Signals
        // that already have a handler are left alone.
        const bool atDefault = ::sigaction(number, nullptr, &current) == 0 &&
                               (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        // SIGTERM and SIGINT are taken even when something has installed a handler for them.
        if (number == SIGTERM || number == SIGINT || atDefault)
            sigaddset(&taken, number);
    }
    return taken;
}

int QuitSignals::block() {
    const sigset_t taken = takenSet();
    ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    const int descriptor = ::signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
    // If signalfd fails, the mask is restored so the signals act as before, and the negative
    // result is returned.
    if (descriptor < 0)
        ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    return descriptor;
}

int QuitSignals::drain(int descriptor) {
    int count = 0;
    signalfd_siginfo info{};
    // Reads whole signalfd_siginfo records until a read comes up short or fails, which on this
    // non-blocking descriptor happens once none are left.
    while (::read(descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        ++count;
    return count;
}

} // namespace oculant
