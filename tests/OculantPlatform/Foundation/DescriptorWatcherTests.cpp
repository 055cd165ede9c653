#include "OculantPlatform/Foundation/DescriptorWatcher.h"

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;

namespace {

// A pipe whose read end is watched; `poke` makes it readable, `drain` empties it.
struct WatchedPipe {
    int ends[2] = {-1, -1};
    WatchedPipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~WatchedPipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int reader() const { return ends[0]; }
    void poke() const { ASSERT_EQ(::write(ends[1], "x", 1), 1); }
    void drain() const {
        char buffer[64];
        while (::read(ends[0], buffer, sizeof buffer) > 0) {
        }
    }
};

// Records what happened, in order, from any thread, and lets the test wait for an entry.
class Journal {
  public:
    // Notifies under the lock, so a waiter that sees the entry may destroy the journal at once.
    void add(std::string entry) {
        std::lock_guard guard(m_lock);
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_entries.size() >= count; });
    }
    std::vector<std::string> entries() {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// Whether a thread of this process sleeps in the kernel (waiting on a lock or a condition).
bool asleep(pid_t thread) {
    const std::string stat = test::readFile("/proc/self/task/" + std::to_string(thread) + "/stat");
    const auto name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name, 3, ") S") == 0;
}

} // namespace

TEST(DescriptorWatcher, CallsTheHandlerEachTimeTheDescriptorBecomesReady) {
    WatchedPipe pipe;
    Journal journal;
    DescriptorWatch watch = watchDescriptor(pipe.reader(), DescriptorReadiness::readable, [&] {
        pipe.drain();
        journal.add("ready");
    });
    pipe.poke();
    ASSERT_TRUE(journal.waitFor(1));
    pipe.poke();
    ASSERT_TRUE(journal.waitFor(2));
    watch.cancel();
    EXPECT_EQ(journal.entries().size(), 2u);
}

TEST(DescriptorWatcher, CancelWaitsForARunningHandlerAndStopsLaterCalls) {
    WatchedPipe pipe;
    Journal journal;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    DescriptorWatch watch = watchDescriptor(pipe.reader(), DescriptorReadiness::readable, [&] {
        pipe.drain();
        journal.add("handler started");
        std::unique_lock guard(gate);
        opened.wait(guard, [&] { return release; });
        journal.add("handler ended");
    });
    pipe.poke();
    ASSERT_TRUE(journal.waitFor(1));
    std::atomic<pid_t> cancellerThread{0};
    std::thread canceller([&] {
        cancellerThread = ::gettid();
        watch.cancel();
        journal.add("cancel returned");
    });
    // The handler is let go once the cancel has either returned (which the order below then
    // shows) or is asleep waiting for it.
    EXPECT_TRUE(test::waitFor(
        [&] { return journal.entries().size() > 1 || (cancellerThread != 0 && asleep(cancellerThread)); }, 20));
    {
        std::lock_guard guard(gate);
        release = true;
    }
    opened.notify_all();
    canceller.join();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"handler started", "handler ended", "cancel returned"}));

    // A cancelled watch hears nothing more; a watch made after it on another pipe still works,
    // which shows the watcher thread went on.
    WatchedPipe other;
    DescriptorWatch next = watchDescriptor(other.reader(), DescriptorReadiness::readable, [&] {
        other.drain();
        journal.add("other");
    });
    pipe.poke();
    other.poke();
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ(journal.entries().back(), "other");
    EXPECT_EQ(journal.entries().size(), 4u);
}

TEST(DescriptorWatcher, AHandlerCanCancelItsOwnWatch) {
    WatchedPipe pipe;
    WatchedPipe marker;
    Journal journal;
    DescriptorWatch watch;
    watch = watchDescriptor(pipe.reader(), DescriptorReadiness::readable, [&] {
        // Not drained: a watch that went on would be called again at once.
        journal.add("self");
        watch.cancel();
    });
    DescriptorWatch markerWatch = watchDescriptor(marker.reader(), DescriptorReadiness::readable, [&] {
        marker.drain();
        journal.add("marker");
    });
    pipe.poke();
    ASSERT_TRUE(journal.waitFor(1));
    marker.poke();
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"self", "marker"}));
}

TEST(DescriptorWatcher, DroppingTheHandleStopsTheWatchAndReleasesTheHandler) {
    WatchedPipe pipe;
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> observer = captured;
    {
        DescriptorWatch watch =
            watchDescriptor(pipe.reader(), DescriptorReadiness::readable, [kept = std::move(captured)] {});
        EXPECT_TRUE(static_cast<bool>(watch));
        EXPECT_FALSE(observer.expired());
    }
    EXPECT_TRUE(observer.expired());
}

TEST(DescriptorWatcher, RefusesADescriptorThatCannotBeWatched) {
    test::TempDir scratch;
    const auto path = scratch / "plain";
    const int file = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    EXPECT_THROW(watchDescriptor(file, DescriptorReadiness::readable, [] {}), std::system_error);
    EXPECT_THROW(watchDescriptor(-1, DescriptorReadiness::readable, [] {}), std::system_error);
    ::close(file);
}
