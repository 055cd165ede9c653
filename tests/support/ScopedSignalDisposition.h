#pragma once

#include <csignal>

namespace oculant::test {

// A signal's disposition in this process, for the programs started meanwhile to inherit.
class ScopedSignalDisposition {
public:
    ScopedSignalDisposition(int number, void (*handler)(int)) : m_number(number) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, &m_previous);
    }
    ~ScopedSignalDisposition() { ::sigaction(m_number, &m_previous, nullptr); }
    ScopedSignalDisposition(const ScopedSignalDisposition&) = delete;
    ScopedSignalDisposition& operator=(const ScopedSignalDisposition&) = delete;

private:
    int m_number;
    struct sigaction m_previous {};
};

} // namespace oculant::test
