/*
 * Takes over SIGINT and SIGTERM while an object lives. The constructor blocks them on the calling
 * thread, resets their actions to default and opens a non-blocking signalfd. `take` drains that
 * descriptor. The destructor sets both signals to ignored, then restores the previous mask.
 */
#include "OculantCLI/SignalForwarding.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace oculant {

namespace {

sigset_t forwardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : SignalForwarding::forwarded)
        sigaddset(&set, number);
    return set;
}

} // namespace

SignalForwarding::SignalForwarding() {
    // The signals are blocked before the signalfd exists, so one arriving in between waits pending
    // instead of acting.
    const sigset_t set = forwardedSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    // Blocked signals with the default action stay pending until the signalfd reads them.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // The old actions are kept only for undoing a failed construction; the destructor does not put
    // them back.
    for (int i = 0; i < 2; ++i)
        ::sigaction(forwarded[i], &defaultAction, &m_previousActions[i]);
    m_descriptor.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_descriptor.valid()) {
        // errno is saved before the sigaction and pthread_sigmask calls that follow can overwrite
        // it.
        const int error = errno;
        for (int i = 0; i < 2; ++i)
            ::sigaction(forwarded[i], &m_previousActions[i], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        throw InputError(systemErrorText("Couldn't forward signals to the command", error) + ".");
    }
}

SignalForwarding::~SignalForwarding() {
    // Ignoring them discards what is still pending, so unblocking cannot end the tool.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : forwarded)
        ::sigaction(number, &ignore, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

std::vector<SignalForwarding::Arrival> SignalForwarding::take() {
    std::vector<Arrival> signals;
    signalfd_siginfo info{};
    // Each successful read yields one record; the loop ends at the first failed or short read,
    // which the non-blocking descriptor returns once nothing waits.
    while (::read(m_descriptor.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        signals.push_back({static_cast<int>(info.ssi_signo), info.ssi_code == SI_KERNEL});
    return signals;
}

} // namespace oculant
