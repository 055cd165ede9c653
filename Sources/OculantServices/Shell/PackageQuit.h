#pragma once

#include "OculantPlatform/Foundation/Executor.h"

#include <functional>

namespace oculant {

// The end of a successful package preparation: a second later the application is asked to quit
// the ordinary way, and five seconds after that the process ends regardless (`forceExit`, by
// default an immediate exit with status 0 that runs no clean-up), from a thread of its own so a
// stalled main thread cannot hold it up.
struct PackageQuit {
    static constexpr double delay = 1;
    static constexpr double forceExitDelay = 5;

    std::function<void()> forceExit = defaultForceExit;

    // `terminate` asks the application to quit through its quit decision; it runs on the
    // executor's thread.
    void run(Executor& executor, std::function<void()> terminate) const;

    static void defaultForceExit();
};

} // namespace oculant
