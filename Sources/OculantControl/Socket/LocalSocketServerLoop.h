#pragma once

// The event loop behind LocalSocketServer; only the server's own sources include it.

#include "OculantControl/Socket/ConnectionAdmission.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantControl/Socket/RequestAdmission.h"
#include "OculantControl/Protocol/WireResponseEncoder.h"
#include "OculantControl/Socket/LineFraming.h"

#include <atomic>
#include <sys/types.h>
#include <unistd.h>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace oculant {

// The connections behind a server, served by the owner's event loop on the serving thread.
// Everything but `post` (and the replies' bookkeeping) runs there. Replies hold it weakly, so
// that one given from another thread while the server goes away is dropped safely.
class LocalSocketServer::Loop : public std::enable_shared_from_this<Loop> {
  public:
    Loop(Handler handler, Options options);

    // Registers the server's listener and directory watch. Throws SocketError.
    void attach(LocalSocketServer& server);
    // Watches a listener the server made anew.
    void watchListener(int listener);
    // The loop stops accepting and forgets the server; the connections it has stay.
    void endAccepting();

    int descriptor() const { return m_epoll.get(); }
    void serve();
    std::optional<Deadline> nextDeadline() const;

    // A connection's reply, or none when its reply callable was dropped unused. Written at once
    // on the serving thread; from another thread handed to it.
    void answer(std::uint64_t connection, std::optional<ControlResponse> response);

  private:
    // A connection reads its request, is ready once the line came whole, waits for its answer
    // once its request is being carried out, and writes the reply; a reply written at once into
    // a send buffer made to fit it then drains, counted against the budget for replies in
    // flight, until its client has read it or gone.
    enum class State { reading, ready, waiting, writing, draining };
    struct Connection {
        FileDescriptor socket;
        State state = State::reading;
        std::string bytes; // the request as it arrives, then the reply line
        std::size_t written = 0;
        std::optional<Deadline> deadline;
        Deadline waitingSince{}; // when its caller began to wait, at the earliest
        Deadline replyDeadline{}; // when the whole reply must be out, once writing
        std::uint32_t watched = 0; // the epoll events it is registered for; 0 when it is not
        std::size_t fitted = 0;    // the reply's bytes counted against the budget, once fitted
    };
    struct Completion {
        std::uint64_t connection;
        std::optional<ControlResponse> response;
    };
    // What the epoll entries carry besides connection numbers.
    static constexpr std::uint64_t wakeKey = 0;
    static constexpr std::uint64_t listenerKey = 1;
    static constexpr std::uint64_t watchKey = 2;
    static constexpr std::uint64_t firstConnection = 16;

    void acceptPending();
    bool acceptOne();
    void pauseAccepting(Deadline now);
    bool acceptingPaused(Deadline now);
    void restoreSocket(Deadline now);
    void refuse(std::uint64_t id);
    void holdBackOrListen();
    void listen(bool on);
    void carryOut();
    bool tooLateToAnswer(const Connection& connection, const ControlRequest& request) const;
    void readRequest(std::uint64_t id, Connection& connection);
    void readArrived();
    void dispatch(std::uint64_t id, Connection& connection);
    void deliver(std::uint64_t id, std::optional<ControlResponse> response);
    void startReply(std::uint64_t id, Connection& connection, ControlResponse response);
    void writeReply(std::uint64_t id, Connection& connection);
    void fitSendBuffer(Connection& connection);
    void drain(std::uint64_t id, Connection& connection);
    void drained(std::uint64_t id, Connection& connection, std::uint32_t events);
    void watch(std::uint64_t id, Connection& connection, std::uint32_t events);
    void close(std::uint64_t id);
    void takeCompletions();
    void wake();
    void expireDeadlines();
    Deadline deadlineFromNow() const;
    bool onServingThread() const { return std::this_thread::get_id() == m_servingThread.load(); }

    Handler m_handler;
    Options m_options;
    const uid_t m_user = ::geteuid(); // the only user served
    FileDescriptor m_epoll;
    FileDescriptor m_wake; // an eventfd: replies handed over from other threads, or a new deadline

    // The serving thread's own.
    LocalSocketServer* m_server = nullptr; // while accepting
    std::unordered_map<std::uint64_t, Connection> m_connections;
    std::deque<std::uint64_t> m_ready; // requests that came whole, in order, not yet carried out
    std::uint64_t m_nextConnection = firstConnection;
    std::size_t m_acceptedThisTurn = 0;
    WireResponseEncoder m_encoder;
    bool m_serving = false; // inside serve(): the owner looks at the deadline when it returns
    bool m_listening = false; // the listener is in the watch: false while every slot is kept
    RequestAdmission m_admission{LineFraming::listenBacklog};
    ConnectionAdmission m_slots;
    // While the system has no descriptor to spare for a connection: until when the listener
    // rests.
    std::optional<Deadline> m_acceptPausedUntil;
    // While the socket could not be made again: when it is tried next, and the failure last
    // reported.
    std::optional<Deadline> m_rebindAt;
    std::optional<std::string> m_reportedRebindFailure;
    // Replies written into send buffers made to fit them that their clients have not read yet:
    // their bytes and their number.
    std::size_t m_repliesInFlight = 0;
    std::size_t m_fittedReplies = 0;
    // The thread that made the loop until one calls serve(), then the last one that did.
    std::atomic<std::thread::id> m_servingThread{std::this_thread::get_id()};

    // Shared with the threads that reply.
    std::mutex m_mutex;
    std::vector<Completion> m_completions;
};

// Belongs to one connection's reply callable and its copies. The first call answers; dropping
// the last copy unanswered lets the loop close the connection. The loop closes a waiting
// connection only once it is answered or dropped, so until then `socket` is that connection's
// open descriptor: `callerGone` looks at it under the mutex, and answering takes the mutex too.
struct LocalSocketServer::ReplyTicket {
    std::weak_ptr<Loop> loop;
    std::uint64_t connection = 0;
    int socket = -1;
    std::mutex mutex;
    bool used = false;

    // True for the first caller only: the one that answers.
    bool claim() {
        std::lock_guard lock(mutex);
        return !std::exchange(used, true);
    }
    ~ReplyTicket();
};

} // namespace oculant
