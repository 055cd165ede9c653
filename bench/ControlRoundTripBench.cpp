// One status request over the control socket to an in-process server that answers through the
// control router, as the application does; the server's loop runs on a thread of its own.

#include "OculantControl/Protocol/ControlRouter.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "support/SocketServerThread.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace oculant;

namespace {

// mkdtemp replaces the XXXXXX in place, so the pattern is copied into a writable, NUL-terminated
// buffer; a failure throws.
std::filesystem::path temporaryStateDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oculant-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

void statusRoundTrip(benchmark::State& state) {
    const auto directory = temporaryStateDirectory();
    const SocketEndpoint endpoint(directory);
    const Date start = Date::systemNow();
    std::mutex engineLock;
    WakeEngine engine(EngineSnapshot{}, start, PowerState{}, std::nullopt, false);
    // One command-line hold lasting 3600 seconds gives the status reply something to report.
    engine.start({.source = HoldSource::cli, .label = "Bench", .duration = 3600}, start);
    {
        // The handler runs on the server's thread, so engineLock keeps its calls to
        // ControlRouter::handle apart.
        test::SocketServerThread server(endpoint, [&](const ControlRequest& request) {
            std::lock_guard lock(engineLock);
            return ControlRouter::handle(request, engine, Date::systemNow(), ControlOrigin::commandLine,
                                         UserEnvironment{});
        });
        const ControlRequest status{.action = ControlAction::status};
        // Each timed iteration is one full request and reply over the socket.
        for (auto _ : state) {
            auto reply = LocalSocketClient::send(status, endpoint);
            if (!reply.ok)
                state.SkipWithError("status failed");
            benchmark::DoNotOptimize(reply);
        }
    }
    // Runs after the server's scope ends, so its thread is gone before the endpoint's directory is
    // removed.
    std::filesystem::remove_all(directory);
}

} // namespace

// Five repetitions in microseconds, reporting only their aggregates.
BENCHMARK(statusRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
