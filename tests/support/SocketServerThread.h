#pragma once

#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace oculant::test {

// A control socket's server run by an event loop on a thread of its own, for tests and
// stand-ins whose clients block on the calling thread: the same descriptor and deadlines drive
// it as the application's main loop does. The handler runs on that thread; everything done to
// the server (serving, stopping, destroying) happens there or once the thread has ended.
class SocketServerThread {
  public:
    // The server's own constructors; its start failures are thrown here.
    SocketServerThread(const SocketEndpoint& endpoint, LocalSocketServer::Handler handler,
                       LocalSocketServer::Options options = {})
        : SocketServerThread(std::make_unique<LocalSocketServer>(endpoint, std::move(handler), options)) {}
    SocketServerThread(const SocketEndpoint& endpoint, LocalSocketServer::Answer answer,
                       LocalSocketServer::Options options = {})
        : SocketServerThread(std::make_unique<LocalSocketServer>(endpoint, std::move(answer), options)) {}

    ~SocketServerThread() {
        m_thread.request_stop();
        wake();
        m_thread.join();
        m_server.reset(); // closes what is left unanswered
    }

    SocketServerThread(const SocketServerThread&) = delete;
    SocketServerThread& operator=(const SocketServerThread&) = delete;

    // The server's stop(), on the loop's thread; returns once it is done. The loop goes on
    // serving the connections accepted before.
    void stop() {
        onThread([this] { m_server->stop(); });
    }

    const SocketEndpoint& endpoint() const { return m_server->endpoint(); }

  private:
    explicit SocketServerThread(std::unique_ptr<LocalSocketServer> server)
        : m_server(std::move(server)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_thread([this](std::stop_token stop) { run(stop); }) {}

    void onThread(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        auto done = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        wake();
        done.get();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            int timeout = -1;
            if (const auto deadline = m_server->nextDeadline()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
            }
            pollfd ready[] = {{m_server->descriptor(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
            if (::poll(ready, 2, timeout) < 0)
                continue;
            if (ready[1].revents) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto read = ::read(m_wake.get(), &value, sizeof value);
                std::vector<std::packaged_task<void()>> tasks;
                {
                    std::lock_guard lock(m_mutex);
                    tasks.swap(m_tasks);
                }
                for (auto& task : tasks)
                    task();
            }
            m_server->serve();
        }
    }

    std::unique_ptr<LocalSocketServer> m_server;
    FileDescriptor m_wake;
    std::mutex m_mutex;
    std::vector<std::packaged_task<void()>> m_tasks;
    std::jthread m_thread;
};

} // namespace oculant::test
