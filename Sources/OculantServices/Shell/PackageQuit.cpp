#include "OculantServices/Shell/PackageQuit.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace oculant {

void PackageQuit::defaultForceExit() { ::_exit(0); }

void PackageQuit::run(Executor& executor, std::function<void()> terminate) const {
    executor.schedule(delay, [forceExit = forceExit, terminate = std::move(terminate)] {
        // Detached on purpose: it outlives everything else and ends the process.
        std::thread([forceExit] {
            std::this_thread::sleep_for(std::chrono::duration<double>(forceExitDelay));
            forceExit();
        }).detach();
        terminate();
    });
}

} // namespace oculant
