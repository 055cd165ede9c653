// Control-socket figures against a running application (the one of OCULANT_STATE_DIR), for
// bench/run:
//   SocketSideBySide roundtrip PAIRS    one status round trip, then one round trip to a bare
//                                       Unix-socket echo server (a connection per request), in
//                                       alternating order; prints "status_ns echo_ns" per pair
//   SocketSideBySide throughput CLIENTS SECONDS
//                                       CLIENTS threads sending status requests for SECONDS;
//                                       prints the replies per second

#include "OculantControl/Socket/LocalSocketClient.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;
using Clock = std::chrono::steady_clock;

namespace {

const std::string echoRequest = "{\"action\":\"status\"}\n";

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    return address;
}

// Answers each connection with the line it received, then closes it.
class EchoServer {
public:
    explicit EchoServer(std::string path) : m_path(std::move(path)) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(m_path);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 64) != 0)
            throw std::runtime_error("echo server: cannot listen");
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        unlink(m_path.c_str());
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

private:
    void serve() {
        while (!m_stopping) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string line;
            char buffer[4096];
            while (line.find('\n') == std::string::npos) {
                const ssize_t count = read(connection, buffer, sizeof(buffer));
                if (count <= 0)
                    break;
                line.append(buffer, static_cast<size_t>(count));
            }
            if (write(connection, line.data(), line.size()) < 0)
                std::perror("echo server: write");
            close(connection);
        }
    }

    std::string m_path;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

bool echoRoundTrip(const std::string& path) {
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    bool ok = connection >= 0 && connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
              write(connection, echoRequest.data(), echoRequest.size()) == static_cast<ssize_t>(echoRequest.size());
    std::string reply;
    char buffer[4096];
    while (ok && reply.find('\n') == std::string::npos) {
        const ssize_t count = read(connection, buffer, sizeof(buffer));
        if (count <= 0)
            ok = false;
        else
            reply.append(buffer, static_cast<size_t>(count));
    }
    if (connection >= 0)
        close(connection);
    return ok;
}

long long nanosecondsOf(const auto& work) {
    const auto start = Clock::now();
    if (!work())
        throw std::runtime_error("round trip failed");
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

int roundTrips(int pairs) {
    const SocketEndpoint endpoint = SocketEndpoint::current();
    const std::string echoPath = (std::filesystem::temp_directory_path() /
                                  ("oculant-echo-" + std::to_string(getpid()) + ".sock")).string();
    EchoServer server(echoPath);
    const ControlRequest status{.action = ControlAction::status};
    const auto statusTrip = [&] { return LocalSocketClient::send(status, endpoint).ok; };
    const auto echoTrip = [&] { return echoRoundTrip(echoPath); };
    for (int pair = 0; pair < pairs; ++pair) {
        long long statusTime = 0;
        long long echoTime = 0;
        if (pair % 2 == 0) {
            statusTime = nanosecondsOf(statusTrip);
            echoTime = nanosecondsOf(echoTrip);
        } else {
            echoTime = nanosecondsOf(echoTrip);
            statusTime = nanosecondsOf(statusTrip);
        }
        std::printf("%lld %lld\n", statusTime, echoTime);
    }
    return 0;
}

int throughput(int clients, double seconds) {
    const SocketEndpoint endpoint = SocketEndpoint::current();
    const ControlRequest status{.action = ControlAction::status};
    std::atomic<long long> replies{0};
    std::atomic<long long> failures{0};
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&] {
            while (Clock::now() < deadline) {
                try {
                    if (LocalSocketClient::send(status, endpoint).ok)
                        ++replies;
                    else
                        ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.1f %lld\n", static_cast<double>(replies) / elapsed, failures.load());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "roundtrip" && argc == 3)
            return roundTrips(std::atoi(argv[2]));
        if (mode == "throughput" && argc == 4)
            return throughput(std::atoi(argv[2]), std::atof(argv[3]));
        std::fprintf(stderr, "usage: SocketSideBySide roundtrip PAIRS | throughput CLIENTS SECONDS\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "SocketSideBySide: %s\n", error.what());
        return 1;
    }
}
