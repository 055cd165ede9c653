#include "OculantServices/ClosedLid/BackgroundWork.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace oculant {

namespace {

class Threads {
public:
    ~Threads() {
        std::list<Entry> entries;
        {
            std::lock_guard lock(m_mutex);
            entries.swap(m_entries);
        }
        // Each jthread asks its job to stop and joins it here.
    }

    void start(std::function<void(std::stop_token)> job) {
        std::lock_guard lock(m_mutex);
        // Threads whose job has ended are joined now; joining them takes no time.
        m_entries.remove_if([](const Entry& entry) { return entry.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_entries.push_back(Entry{done, std::jthread([job = std::move(job), done](std::stop_token stop) {
                                      job(stop);
                                      done->store(true);
                                  })});
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

} // namespace

BackgroundWork backgroundThreads() {
    auto threads = std::make_shared<Threads>();
    return [threads](std::function<void(std::stop_token)> job) { threads->start(std::move(job)); };
}

} // namespace oculant
