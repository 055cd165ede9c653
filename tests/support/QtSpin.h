#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace oculant::test {

// Runs the Qt event loop until `done` holds or `limitMs` have passed.
inline void spinUntil(const std::function<bool()>& done, int limitMs = 2000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace oculant::test
