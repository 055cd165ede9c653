// Control-socket figures against a running application (the one of OCULANT_STATE_DIR), for
// bench/run:
//   SocketSideBySide roundtrip PAIRS    one status round trip, one round trip to a bare
//                                       Unix-socket echo server (a connection per request), one
//                                       to a hand-off echo server and one to a checked echo
//                                       server, in rotating order; prints "status_ns echo_ns
//                                       handoff_ns checked_ns" per round
//   SocketSideBySide throughput CLIENTS SECONDS
//                                       CLIENTS threads sending status requests for SECONDS;
//                                       prints the replies per second
//   SocketSideBySide first-answer PROGRAM [ARGUMENT...]
//                                       starts PROGRAM and asks for status on the control socket
//                                       of OCULANT_STATE_DIR until a reply line comes; prints the
//                                       nanoseconds from the start to that line, then ends
//                                       PROGRAM (SIGTERM)
//   SocketSideBySide echo-server        the least a program can do there: makes the socket
//                                       directory, listens at the control socket's path and
//                                       answers each connection with the line it received

#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LocalSocketClient.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;
using Clock = std::chrono::steady_clock;

namespace {

// One variable of the process environment, as the programs' entries read it.
const char* processVariable(const char* name) {
    return std::getenv(name);
}


const std::string echoRequest = "{\"action\":\"status\"}\n";

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    return address;
}

// Answers each connection with the line it received, then closes it. Given a `reply`, it keeps
// the control socket's checks instead: the client must be of this user and still be waiting once
// its line is read, and gets `reply`. One thread blocks in accept().
class EchoServer {
public:
    explicit EchoServer(std::string path, std::string reply = {})
        : m_path(std::move(path)), m_reply(std::move(reply)) {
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
        const bool checked = !m_reply.empty();
        while (!m_stopping) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            if (checked && !ofThisUser(connection)) {
                close(connection);
                continue;
            }
            std::string line;
            char buffer[4096];
            while (line.find('\n') == std::string::npos) {
                const ssize_t count = read(connection, buffer, sizeof(buffer));
                if (count <= 0)
                    break;
                line.append(buffer, static_cast<size_t>(count));
            }
            const std::string& answer = checked ? m_reply : line;
            if ((!checked || !hungUp(connection)) && write(connection, answer.data(), answer.size()) < 0)
                std::perror("echo server: write");
            close(connection);
        }
    }

    static bool ofThisUser(int connection) {
        ucred peer{};
        socklen_t length = sizeof peer;
        return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
    }

    static bool hungUp(int connection) {
        pollfd waiting{.fd = connection, .events = 0, .revents = 0};
        return poll(&waiting, 1, 0) > 0 && (waiting.revents & (POLLHUP | POLLERR)) != 0;
    }

    std::string m_path;
    std::string m_reply;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The least any server shaped like the application's can do: one thread serves the sockets
// from epoll and hands each request line to a second thread that waits in poll() on an eventfd
// (as a main loop does), which hands it back through another eventfd to be written. Four
// wake-ups per request where the bare echo has two.
class HandOffEchoServer {
  public:
    explicit HandOffEchoServer(std::string path) : m_path(std::move(path)) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = addressOf(m_path);
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_toMain = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_toLoop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 64) != 0 || m_epoll < 0 || m_toMain < 0 || m_toLoop < 0)
            throw std::runtime_error("hand-off echo server: cannot listen");
        epoll_event listener{.events = EPOLLIN, .data = {.fd = m_listener}};
        epoll_event wake{.events = EPOLLIN, .data = {.fd = m_toLoop}};
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &listener);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_toLoop, &wake);
        m_loop = std::thread([this] { serve(); });
        m_main = std::thread([this] { answer(); });
    }
    ~HandOffEchoServer() {
        m_stopping = true;
        signal(m_toMain);
        signal(m_toLoop);
        m_loop.join();
        m_main.join();
        for (const int descriptor : {m_listener, m_epoll, m_toMain, m_toLoop})
            close(descriptor);
        unlink(m_path.c_str());
    }
    HandOffEchoServer(const HandOffEchoServer&) = delete;
    HandOffEchoServer& operator=(const HandOffEchoServer&) = delete;

  private:
    struct Work {
        int connection;
        std::string line;
    };

    static void signal(int eventDescriptor) {
        const std::uint64_t one = 1;
        if (write(eventDescriptor, &one, sizeof one) < 0)
            std::perror("hand-off echo server: eventfd");
    }

    static void drain(int eventDescriptor) {
        std::uint64_t value = 0;
        if (read(eventDescriptor, &value, sizeof value) < 0 && errno != EAGAIN)
            std::perror("hand-off echo server: eventfd");
    }

    void serve() {
        std::array<epoll_event, 8> events{};
        while (!m_stopping) {
            const int count = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), -1);
            for (int index = 0; index < count; ++index) {
                if (events[index].data.fd == m_toLoop) {
                    drain(m_toLoop);
                    std::deque<Work> replies;
                    {
                        std::lock_guard lock(m_mutex);
                        replies.swap(m_replies);
                    }
                    for (const auto& reply : replies) {
                        if (send(reply.connection, reply.line.data(), reply.line.size(), MSG_NOSIGNAL) < 0)
                            std::perror("hand-off echo server: send");
                        close(reply.connection);
                    }
                    continue;
                }
                const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    continue;
                std::string line;
                char buffer[4096];
                while (line.find('\n') == std::string::npos) {
                    const ssize_t received = recv(connection, buffer, sizeof(buffer), 0);
                    if (received <= 0)
                        break;
                    line.append(buffer, static_cast<size_t>(received));
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back({connection, std::move(line)});
                }
                signal(m_toMain);
            }
        }
    }

    void answer() {
        while (!m_stopping) {
            pollfd wake{.fd = m_toMain, .events = POLLIN, .revents = 0};
            if (poll(&wake, 1, -1) <= 0)
                continue;
            drain(m_toMain);
            std::deque<Work> requests;
            {
                std::lock_guard lock(m_mutex);
                requests.swap(m_requests);
            }
            if (requests.empty())
                continue;
            {
                std::lock_guard lock(m_mutex);
                for (auto& request : requests)
                    m_replies.push_back(std::move(request));
            }
            signal(m_toLoop);
        }
    }

    std::string m_path;
    int m_listener = -1;
    int m_epoll = -1;
    int m_toMain = -1;
    int m_toLoop = -1;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::deque<Work> m_requests;
    std::deque<Work> m_replies;
    std::thread m_loop;
    std::thread m_main;
};

// The least a server can do and still keep the control socket's checks, on both sides: the
// application's client (the socket folder's owner and mode, send and receive time-outs, the
// server's user), and the checking echo server at that endpoint, answering each connection with
// an application's answer to `status`.
class CheckedEchoServer {
  public:
    explicit CheckedEchoServer(const SocketEndpoint& endpoint)
        : m_directory(madeDirectory(endpoint.directory())), m_server(endpoint.path().string(), statusAnswer()) {}
    ~CheckedEchoServer() { rmdir(m_directory.c_str()); }
    CheckedEchoServer(const CheckedEchoServer&) = delete;
    CheckedEchoServer& operator=(const CheckedEchoServer&) = delete;

  private:
    static std::filesystem::path madeDirectory(std::filesystem::path directory) {
        mkdir(directory.c_str(), 0700);
        return directory;
    }
    static std::string statusAnswer() {
        ControlResponse answer;
        answer.ok = true;
        answer.snapshot = EngineSnapshot{{}, false};
        answer.appPID = static_cast<std::int32_t>(getpid());
        return WireJSON::encode(answer) + "\n";
    }

    std::filesystem::path m_directory;
    EchoServer m_server; // after the directory: it goes first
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

// The echo servers run in a process of their own, as the application does: a round trip to a
// thread of this process would save the switch between address spaces that every request to
// the application pays.
int roundTrips(int rounds) {
    const SocketEndpoint endpoint = SocketEndpoint::current(processVariable);
    const auto temporary = [](const char* name) {
        return (std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".sock"))
            .string();
    };
    const std::string echoPath = temporary("oculant-echo-");
    const std::string handOffPath = temporary("oculant-handoff-");
    // Its own state directory, so its own socket folder beside the application's.
    const std::filesystem::path checkedState =
        std::filesystem::temp_directory_path() / ("oculant-checked-state-" + std::to_string(getpid()));
    const SocketEndpoint checkedEndpoint(checkedState);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t servers = fork();
    if (servers < 0)
        throw std::runtime_error("cannot start the echo servers");
    if (servers == 0) {
        close(ready[0]);
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
        try {
            EchoServer echo(echoPath);
            HandOffEchoServer handOff(handOffPath);
            CheckedEchoServer checked(checkedEndpoint);
            const char listening = 1;
            if (write(ready[1], &listening, 1) != 1)
                _exit(1);
            close(ready[1]);
            int received = 0;
            sigwait(&terminate, &received);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "SocketSideBySide: %s\n", error.what());
            _exit(1);
        }
        _exit(0);
    }
    close(ready[1]);
    char listening = 0;
    const bool started = read(ready[0], &listening, 1) == 1;
    close(ready[0]);
    const auto endServers = [servers] {
        kill(servers, SIGTERM);
        waitpid(servers, nullptr, 0);
    };
    if (!started) {
        endServers();
        throw std::runtime_error("the echo servers did not start");
    }

    const ControlRequest status{.action = ControlAction::status};
    const std::array<std::function<bool()>, 4> trips{
        [&] { return LocalSocketClient::send(status, endpoint).ok; },
        [&] { return echoRoundTrip(echoPath); },
        [&] { return echoRoundTrip(handOffPath); },
        [&] { return LocalSocketClient::send(status, checkedEndpoint).ok; },
    };
    try {
        for (int round = 0; round < rounds; ++round) {
            std::array<long long, 4> times{};
            for (std::size_t step = 0; step < trips.size(); ++step) {
                const std::size_t trip = (static_cast<std::size_t>(round) + step) % trips.size();
                times[trip] = nanosecondsOf(trips[trip]);
            }
            std::printf("%lld %lld %lld %lld\n", times[0], times[1], times[2], times[3]);
        }
    } catch (...) {
        endServers();
        throw;
    }
    endServers();
    return 0;
}

// From fork to the first reply line on the control socket, asked every 100 microseconds.
int firstAnswer(char** program) {
    const std::string path = SocketEndpoint::current(processVariable).path().string();
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Only the figure goes to standard output.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0)
            dup2(quiet, STDOUT_FILENO);
        execv(program[0], program);
        _exit(127);
    }
    if (child < 0)
        throw std::runtime_error("cannot start the program");
    const auto limit = start + std::chrono::seconds(10);
    bool ok = false;
    while (Clock::now() < limit) {
        if (echoRoundTrip(path)) {
            ok = true;
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            throw std::runtime_error("the program exited before it answered");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const auto end = Clock::now();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!ok)
        throw std::runtime_error("no answer within 10 s");
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
    return 0;
}

// Until SIGTERM; then the socket and its directory go, as the application's do.
int echoServer() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    const SocketEndpoint endpoint = SocketEndpoint::current(processVariable);
    mkdir(endpoint.directory().c_str(), 0700);
    unlink(endpoint.path().c_str());
    {
        EchoServer echo(endpoint.path().string());
        int received = 0;
        sigwait(&terminate, &received);
    }
    rmdir(endpoint.directory().c_str());
    return 0;
}

int throughput(int clients, double seconds) {
    const SocketEndpoint endpoint = SocketEndpoint::current(processVariable);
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
        if (mode == "first-answer" && argc >= 3)
            return firstAnswer(argv + 2);
        if (mode == "echo-server" && argc == 2)
            return echoServer();
        std::fprintf(stderr, "usage: SocketSideBySide roundtrip PAIRS | throughput CLIENTS SECONDS | first-answer "
                             "PROGRAM [ARGUMENT...] | echo-server\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "SocketSideBySide: %s\n", error.what());
        return 1;
    }
}
