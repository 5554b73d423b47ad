/*
 * Runs the server's network thread and the calls by which other threads steer and watch it. An
 * epoll loop accepts loopback sockets, tells HTTP from the raw transport by the first bytes, cuts
 * raw input into frames for OnFrame and closes what stays silent. One mutex guards the shared
 * state; the loop gives it up while it waits in epoll. Sockets and connections that end are first
 * only marked, with fd -1 or id 0, and erased at the end of a turn. Each turn raises a generation
 * counter that wakes waiting callers.
 */
#include "testserver/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_constants.h"
#include "testserver/server_impl.h"

namespace testserver {
namespace nl = netsession;
namespace {

// Every epoll entry carries one of these tags or a socket id. Ids start at 16, clear of both tags,
// and only grow during a run, so a late event for a closed socket finds nothing, whereas a
// descriptor number may already belong to a new one.
constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
constexpr std::uint64_t kFirstSocketId = 16;
constexpr std::size_t kReadChunk = 64 * 1024;
// How long accepting pauses when no descriptor is left for a new socket.
constexpr std::uint64_t kAcceptPauseMs = 200;
constexpr std::size_t kMaxLog = 200'000;
// Bodies and frames the log may hold at once; without it every relayed frame stays in memory.
constexpr std::size_t kMaxLogBytes = 64u << 20;
// The longest wait of an idle loop, and so roughly how late a time-out can be noticed.
constexpr int kTickMs = 100;

// Asks the kernel for the port, which is the only way to learn it when port 0 let the kernel
// choose. Answers 0 on failure.
std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

// Every criterion that is set must hold; an unset one lets any message pass. `where` comes last,
// so it sees only messages that passed the rest.
bool MessageFilter::Matches(const ReceivedMessage& message) const {
    // Strictly newer: with `after` at 10 the first candidate is message 11.
    if (message.sequence <= after) return false;
    if (connection && *connection != message.connection) return false;
    if (channel && *channel != message.channel) return false;
    if (messageId && *messageId != message.messageId) return false;
    // An index past the message's strings is a mismatch, not an error.
    for (const auto& [index, text] : strings)
        if (index >= message.strings.size() || message.strings[index] != text) return false;
    return !where || where(message);
}

// ---------------------------------------------------------------------------------------------
// Start, stop and the thread

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// A std::thread destroyed while still joinable ends the program, so the thread is joined first.
Server::~Server() {
    Stop();
}

// Answers 0 on success, and also when the server already runs; otherwise a platform error code,
// with descriptors closed and an own temporary folder removed. The lock is held throughout, so no
// other call sees a half-started server.
int Server::Start() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.running) return platform::kErrorSuccess;
    // Undoes what was set up so far and answers the error.
    const auto fail = [&d](int rc) {
        // Descriptors not opened yet are still -1 and are skipped, so this works from any point of
        // the start.
        for (int* fd : {&d.listenFd, &d.epollFd, &d.wakeFd}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (d.ownDataFolder) {
            std::error_code ignored;
            std::filesystem::remove_all(d.dataFolder, ignored);
            d.ownDataFolder = false;
        }
        return rc;
    };

    d.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d.listenFd < 0) return fail(platform::SocketErrorFromErrno(errno));
    const int one = 1;
    ::setsockopt(d.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never other interfaces
    address.sin_port = htons(d.options.port);
    if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(d.listenFd, 1024) != 0)
        return fail(platform::SocketErrorFromErrno(errno));
    // From here on clients can connect; the kernel queues them until the thread accepts.
    d.port = BoundPort(d.listenFd);

    // Stores and recordings live below the data folder.
    std::error_code ec;
    if (d.options.dataFolder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tandelo-testserver-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // `pattern` holds the real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) return fail(platform::FromErrno(errno));
        d.dataFolder = pattern;
        // Set only for a folder made here. This flag decides whether the folder is deleted later,
        // so a folder named by the caller is never removed.
        d.ownDataFolder = true;
    } else {
        d.dataFolder = d.options.dataFolder;
        std::filesystem::create_directories(d.dataFolder, ec);
    }
    // Each step runs only if the one before it succeeded, which keeps the first error in `ec` for
    // the check below.
    if (!ec) std::filesystem::create_directories(d.dataFolder / "recordings", ec);
    if (!ec) std::filesystem::create_directories(d.dataFolder / "stores", ec);
    if (ec) return fail(platform::FromErrno(ec.value()));

    d.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (d.epollFd < 0) return fail(platform::FromErrno(errno));
    d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d.wakeFd < 0) return fail(platform::FromErrno(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenTag;
    ::epoll_ctl(d.epollFd, EPOLL_CTL_ADD, d.listenFd, &event);
    event.data.u64 = kWakeTag;
    ::epoll_ctl(d.epollFd, EPOLL_CTL_ADD, d.wakeFd, &event);

    d.nextSocketId = kFirstSocketId;
    d.stopping = false;
    d.running = true;
    // The new thread can wait in epoll at once, but its first turn stops at the mutex until Start
    // returns.
    d.thread = std::thread([&d] { d.Run(); });
    return platform::kErrorSuccess;
}

// Does nothing when the server is not running. The message log is kept, so what was received can
// still be looked up afterwards.
void Server::Stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running) return;
        // The flag is set under the lock, then the eventfd ends the thread's wait without waiting
        // for the next tick.
        d.stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(d.wakeFd, &one, sizeof(one));
    }
    // Callers inside WaitForMessage or WaitUntil check `stopping` and give up.
    d.changed.notify_all();
    // Joined without the lock: the thread needs the mutex to see `stopping`, so holding it here
    // would deadlock.
    if (d.thread.joinable()) d.thread.join();

    std::lock_guard lock(d.mutex);
    // Recordings are finished while the sessions and the data folder they belong to still exist.
    for (auto& [name, session] : d.sessions) d.FinishRecording(session);
    for (auto& [id, connection] : d.connections) connection.upload.reset();
    for (auto& [id, socket] : d.sockets)
        if (socket.fd >= 0) ::close(socket.fd);
    d.sockets.clear();
    d.connections.clear();
    d.sessions.clear();
    d.pollsToAnswer.clear();
    ::close(d.listenFd);
    ::close(d.epollFd);
    ::close(d.wakeFd);
    d.listenFd = d.epollFd = d.wakeFd = -1;
    if (d.ownDataFolder) {
        std::error_code ec;
        std::filesystem::remove_all(d.dataFolder, ec);
        d.ownDataFolder = false;
    }
    d.running = false;
}

// One turn: wait without the lock, then under it handle the ready sockets, the input left over,
// the timers and the held polls, erase what ended, and wake the waiting callers.
void Server::Impl::Run() {
    std::array<epoll_event, 128> events{};
    bool moreInput = false;
    while (true) {
        // With input left over the thread goes on at once, but first gives callers that wait
        // for its lock (tests watching the server) a chance at it.
        if (moreInput) std::this_thread::yield();
        // With a backlog the wait only polls for events. Otherwise it lasts up to 100 ms, so
        // timers run even when nothing arrives.
        const int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                                   moreInput ? 0 : kTickMs);
        std::unique_lock lock(mutex);
        // Only leaves the loop; Stop closes and clears everything after the join.
        if (stopping) break;
        // Input left over from the last turn; a socket that is read below gets its turn there.
        std::set<std::uint64_t> leftOver = std::exchange(backlog, {});
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            const std::uint32_t what = events[i].events;
            if (tag == kListenTag) {
                AcceptAll();
            } else if (tag == kWakeTag) {
                // Reading resets the eventfd to 0. Left unread it would stay ready and the loop
                // would spin.
                std::uint64_t value = 0;
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &value, sizeof(value));
            } else {
                if (Socket* socket = FindSocket(tag);
                    socket && (what & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))) {
                    // ReadInput gives a socket a fresh work budget, so one that is read here must
                    // not get a second helping from the left-over list.
                    leftOver.erase(tag);
                    OnReadable(*socket);
                }
                // Looked up again, because OnReadable may have closed the socket.
                if (Socket* socket = FindSocket(tag); socket && (what & EPOLLOUT))
                    OnWritable(*socket);
            }
        }
        // These sockets may have nothing new in the kernel, so epoll would not report them; their
        // frames already lie in `in`.
        for (std::uint64_t id : leftOver)
            if (Socket* socket = FindSocket(id)) ReadInput(*socket);
        CheckTimers();
        AnswerPendingPolls();
        moreInput = !backlog.empty();
        // Sockets and connections that ended are removed only here, so that no caller above
        // holds a reference to one that is gone.
        for (auto it = sockets.begin(); it != sockets.end();)
            it = it->second.fd < 0 ? sockets.erase(it) : std::next(it);
        for (auto it = connections.begin(); it != connections.end();)
            it = it->second.id == 0 ? connections.erase(it) : std::next(it);
        Notify();
    }
}

// Held polls are answered before the counter moves, so a woken caller sees the state after them.
// The counter is what waiters compare to tell a real change from a spurious wake-up.
void Server::Impl::Notify() {
    AnswerPendingPolls();
    ++generation;
    changed.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Sockets

void Server::Impl::AcceptAll() {
    // Takes all waiting connections in one go, until accept4 reports that none is left.
    while (true) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the listener stays readable: waiting on it again at once
            // would spin, so it is left out of the wait for a while.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                PauseAccepting();
            return;  // EAGAIN, or a connection that went before it was taken
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        const std::uint64_t id = nextSocketId++;
        Socket& socket = sockets[id];
        socket.id = id;
        socket.fd = fd;
        socket.openedMs = socket.lastInputMs = platform::SteadyMs();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = id;
        // A socket outside the epoll set would never be heard of again, so it is closed.
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) CloseSocket(id);
    }
}

// Clears the listener's event mask but keeps it in the epoll set. CheckTimers lifts the pause
// after 200 ms, at the latest about one tick later on an idle server.
void Server::Impl::PauseAccepting() {
    if (acceptPausedUntil != 0) return;
    platform::DebugLine("testserver: no descriptor for a new socket; accepting pauses");
    epoll_event event{};
    event.data.u64 = kListenTag;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &event);
    acceptPausedUntil = platform::SteadyMs() + kAcceptPauseMs;
}

void Server::Impl::ResumeAccepting() {
    acceptPausedUntil = 0;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenTag;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &event);
}

// A closed socket that is not yet erased counts as missing. Code that may have closed a socket
// looks it up again by id rather than trust an older pointer.
Socket* Server::Impl::FindSocket(std::uint64_t id) {
    const auto it = sockets.find(id);
    return it == sockets.end() || it->second.fd < 0 ? nullptr : &it->second;
}

Connection* Server::Impl::FindConnection(std::uint16_t id) {
    const auto it = connections.find(id);
    return it == connections.end() || it->second.id == 0 ? nullptr : &it->second;
}

// Closing a raw socket also drops its connection, while closing the socket of a held poll only
// detaches it. The entry stays in the map until the turn ends, so references to it remain valid.
void Server::Impl::CloseSocket(std::uint64_t socketId) {
    Socket* socket = FindSocket(socketId);
    if (socket == nullptr) return;
    ::close(socket->fd);  // also leaves the epoll set
    // Set before DropConnection is called below: that looks the same socket up, finds it gone and
    // does not close it a second time.
    socket->fd = -1;
    socket->in.clear();
    socket->in.shrink_to_fit();
    socket->out.clear();
    backlog.erase(socketId);
    // The connection may have moved on to another poll socket, and that link must not be cleared.
    if (socket->pollFor != 0)
        if (Connection* c = FindConnection(socket->pollFor); c && c->pollSocket == socketId)
            c->pollSocket = 0;
    if (socket->kind == Socket::Kind::kRaw && socket->connection != 0)
        DropConnection(socket->connection, "its socket closed");
}

// Reads what the kernel has, settles the socket's kind from its first bytes, and handles the
// input. Bytes that came with the end of the stream are handled before the socket is closed.
void Server::Impl::OnReadable(Socket& socket) {
    const std::uint64_t id = socket.id;
    // Input held beyond one whole request or frame is left in the kernel until what is held
    // has been handled.
    const std::size_t readAhead = options.maxPayload + kMaxHttpHead + 2 * kReadChunk;
    bool ended = false;
    bool took = false;
    std::uint8_t buffer[kReadChunk];
    // The limit is tested before each read, so the buffer can pass it by almost one chunk. With
    // maxPayload 1,000,000 it is 1,000,000 + 8,192 + 131,072 = 1,139,264 bytes.
    while (socket.in.size() < readAhead) {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            // The clock for the head time-out starts with the first byte into an empty buffer, so
            // later bytes cannot extend it.
            if (socket.in.empty()) socket.requestStartMs = platform::SteadyMs();
            socket.in.insert(socket.in.end(), buffer, buffer + n);
            socket.lastInputMs = platform::SteadyMs();
            took = true;
            // A short read means the kernel's buffer was most likely empty. If more arrives, the
            // level-triggered epoll set reports the socket again.
            if (static_cast<std::size_t>(n) < sizeof(buffer)) break;
            continue;
        }
        if (n == 0) {
            ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ended = true;
        }
        break;
    }

    if (socket.kind == Socket::Kind::kUnknown && !socket.in.empty()) {
        // Compares only the bytes present, so "PO" still counts as a possible "POST " and the kind
        // stays open. "PUT" differs at its second byte, goes to the raw side and is held against
        // the greeting there.
        auto starts = [&](std::string_view prefix) {
            const std::size_t n = std::min(prefix.size(), socket.in.size());
            return std::memcmp(socket.in.data(), prefix.data(), n) == 0;
        };
        const bool get = starts("GET "), post = starts("POST ");
        if ((get && socket.in.size() >= 4) || (post && socket.in.size() >= 5))
            socket.kind = Socket::Kind::kHttp;
        else if (!get && !post)
            socket.kind = Socket::Kind::kRaw;
    }
    ReadInput(socket);

    // A socket that holds more than it could still be sending of one request, and is not
    // merely waiting for its turn (an HTTP client that streams while its poll is held), is
    // given up: it would only be read again and again.
    if (socket.fd >= 0 && socket.in.size() >= readAhead && backlog.count(id) == 0) ended = true;
    if (ended) {
        CloseSocket(id);
        return;
    }
    // Last on purpose: it may close this very socket. Small buffers skip the walk over all
    // sockets.
    if (took && socket.in.size() > kReadChunk) CapBufferedInput();
}

void Server::Impl::ReadInput(Socket& socket) {
    // The budget is per socket and turn, so one busy client cannot use up another's share.
    turnWork = 0;
    if (socket.kind == Socket::Kind::kRaw)
        ReadRaw(socket);
    else if (socket.kind == Socket::Kind::kHttp)
        ReadHttp(socket);
}

// Closes the greediest sockets until the total fits. With a limit of 100 and sockets holding 60,
// 50 and 10, the 60 goes and the remaining 60 is within the limit. Each pass empties a buffer, so
// the loop ends.
void Server::Impl::CapBufferedInput() {
    while (true) {
        std::size_t total = 0;
        Socket* largest = nullptr;
        for (auto& [id, socket] : sockets) {
            if (socket.fd < 0) continue;
            total += socket.in.size();
            if (largest == nullptr || socket.in.size() > largest->in.size()) largest = &socket;
        }
        if (total <= options.maxBufferedInput || largest == nullptr) return;
        platform::DebugLine("testserver: unread input over the server's total; the socket "
                            "holding the most is closed");
        CloseSocket(largest->id);
    }
}

void Server::Impl::OnWritable(Socket& socket) {
    Flush(socket);
}

// Queues the bytes behind any unsent ones, which keeps their order, and sends what the kernel
// takes at once. The socket may be closed on return, so callers check `fd` or look it up again.
void Server::Impl::Write(Socket& socket, std::span<const std::uint8_t> bytes) {
    if (socket.fd < 0) return;
    socket.out.insert(socket.out.end(), bytes.begin(), bytes.end());
    Flush(socket);
}

// Sends from `outAt` on. Sent bytes stay in `out` until all of it has gone, so what is pending is
// the size less `outAt`.
void Server::Impl::Flush(Socket& socket) {
    while (socket.fd >= 0 && socket.outAt < socket.out.size()) {
        const ssize_t n = ::send(socket.fd, socket.out.data() + socket.outAt,
                                 socket.out.size() - socket.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            socket.outAt += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Checked only when the kernel takes no more, so a large write to a client that keeps
            // reading is not punished.
            if (socket.out.size() - socket.outAt > kMaxPendingOutput) {
                platform::DebugLine("testserver: a client reads nothing; dropped");
                CloseSocket(socket.id);
                return;
            }
            // Asks for EPOLLOUT once, on the first refusal; Run then comes back through
            // OnWritable.
            if (!socket.wantWrite) {
                socket.wantWrite = true;
                Watch(socket);
            }
            return;
        }
        CloseSocket(socket.id);
        return;
    }
    if (socket.fd < 0) return;
    socket.out.clear();
    socket.outAt = 0;
    // An idle socket is nearly always writable, so EPOLLOUT left on would wake the loop without
    // pause.
    if (socket.wantWrite) {
        socket.wantWrite = false;
        Watch(socket);
    }
    // Comes last, when nothing is left to send.
    if (socket.closeAfterWrite) CloseSocket(socket.id);
}

// EPOLL_CTL_MOD replaces the whole mask, so it is always built from both flags. A deaf socket
// loses EPOLLIN but still reports a hang-up.
void Server::Impl::Watch(const Socket& socket) {
    epoll_event event{};
    event.events = EPOLLRDHUP | (socket.deaf ? 0u : static_cast<std::uint32_t>(EPOLLIN)) |
                   (socket.wantWrite ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    event.data.u64 = socket.id;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, socket.fd, &event);
}

// Closes sockets that never open properly, request heads that dawdle, idle HTTP sockets and silent
// connections. Closing only marks entries, so the loops may go on over the maps. Sockets holding a
// poll are exempt, since waiting quietly is their job.
void Server::Impl::CheckTimers() {
    const std::uint64_t now = platform::SteadyMs();
    const auto greeting = static_cast<std::uint64_t>(options.greetingTimeout.count());
    const auto silence = static_cast<std::uint64_t>(options.attendeeTimeout.count());
    const auto head = static_cast<std::uint64_t>(options.requestHeadTimeout.count());
    if (acceptPausedUntil != 0 && now >= acceptPausedUntil) ResumeAccepting();
    for (auto& [id, socket] : sockets) {
        if (socket.fd < 0) continue;
        // Neither kind known nor greeting finished: the time counts from the accept, whatever
        // trickles in meanwhile.
        const bool opening = socket.kind == Socket::Kind::kUnknown ||
                             (socket.kind == Socket::Kind::kRaw && !socket.greeted);
        if (opening && now - socket.openedMs > greeting) {
            platform::DebugLine("testserver: no opening within the time-out; closed");
            CloseSocket(id);
        } else if (socket.kind == Socket::Kind::kHttp && socket.pollFor == 0 &&
                   !socket.in.empty() && now - socket.requestStartMs > head &&
                   !HasWholeHttpHead(socket.in)) {
            // A head dribbled in byte by byte must not hold its socket for long.
            platform::DebugLine("testserver: no whole request head within the time-out; closed");
            CloseSocket(id);
        } else if (socket.kind == Socket::Kind::kHttp && socket.pollFor == 0 &&
                   now - socket.lastInputMs > std::max(greeting, silence)) {
            // The longer of the two limits applies: with attendees timed out after 0.5 s and
            // greetings after 10 s, an idle socket still gets 10 s.
            CloseSocket(id);  // an idle keep-alive socket, or a request that never completes
        }
    }
    for (auto& [id, connection] : connections)
        if (connection.id != 0 && now - connection.lastHeardMs > silence)
            DropConnection(id, "silent for too long");
}

// ---------------------------------------------------------------------------------------------
// Connections and delivery

Connection* Server::Impl::NewConnection(bool http) {
    std::uint16_t id = nextConnectionId;
    // Searches from the next id on and answers nullptr once it has come full circle. With 5 as the
    // next id and 5 and 6 taken, it hands out 7 and goes on from 8. An ended connection keeps its
    // id taken until it is erased.
    while (connections.count(id) != 0) {
        // Wraps to 1, not 0, because id 0 marks a connection that has ended.
        id = id >= kLastConnectionId ? 1 : static_cast<std::uint16_t>(id + 1);
        if (id == nextConnectionId) return nullptr;
    }
    nextConnectionId = id >= kLastConnectionId ? 1 : static_cast<std::uint16_t>(id + 1);
    Connection& connection = connections[id];
    connection.id = id;
    connection.http = http;
    connection.lastHeardMs = platform::SteadyMs();
    return &connection;
}

// Numbers are given without gaps and entries leave only from the front, so a message's place is
// its sequence less that of the first entry. WaitForMessage relies on this.
void Server::Impl::Log(ReceivedMessage message) {
    message.sequence = ++lastSequence;
    logBytes += message.body.size() + message.frame.size();
    log.push_back(std::move(message));
    // The newest message always stays, even if it alone exceeds the byte limit.
    while (log.size() > kMaxLog || (log.size() > 1 && logBytes > kMaxLogBytes)) {
        logBytes -= log.front().body.size() + log.front().frame.size();
        log.pop_front();
    }
}

// Ends a connection and its sockets, and does nothing if it is already gone. The object lives on,
// marked, until the thread erases it.
void Server::Impl::DropConnection(std::uint16_t id, const char* why) {
    Connection* connection = FindConnection(id);
    if (connection == nullptr) return;
    platform::DebugLine(std::string("testserver: connection ") + std::to_string(id) +
                        " dropped: " + why);
    // Runs while the id is still set, since FindConnection no longer finds the connection
    // afterwards.
    LeaveSession(*connection, true);
    connection->upload.reset();
    connection->id = 0;  // removed by the thread's next turn
    // Both links are cut before any socket is closed, so that CloseSocket does not lead back here.
    const std::uint64_t raw = std::exchange(connection->rawSocket, 0);
    const std::uint64_t poll = std::exchange(connection->pollSocket, 0);
    if (Socket* socket = FindSocket(raw)) {
        socket->connection = 0;
        // What was already written (a last 3012, say) still goes out.
        socket->closeAfterWrite = true;
        // With nothing pending no later Flush would honour closeAfterWrite, so the socket is
        // closed here.
        if (socket->outAt >= socket->out.size()) CloseSocket(raw);
    }
    if (Socket* socket = FindSocket(poll)) {
        socket->pollFor = 0;
        CloseSocket(poll);
    }
}

// Takes an encoded frame. HTTP clients and stalled connections get it queued, others have it
// written at once. Either way the connection may be dropped on return.
void Server::Impl::Deliver(Connection& connection, Bytes frame) {
    if (connection.id == 0) return;
    if (connection.http || connection.stalled) {
        // The same bound as a raw socket's unsent output.
        if (connection.queuedBytes + frame.size() > kMaxPendingOutput) {
            platform::DebugLine("testserver: a client reads nothing; dropped");
            DropConnection(connection.id, "its queue is full");
            return;
        }
        connection.queuedBytes += frame.size();
        connection.queue.push_back(std::move(frame));
        // Only noted here; the poll is answered at the end of the turn or by the Notify of a
        // public call.
        if (connection.http) pollsToAnswer.insert(connection.id);
        return;
    }
    if (Socket* socket = FindSocket(connection.rawSocket)) Write(*socket, frame);
}

void Server::Impl::AnswerPendingPolls() {
    while (!pollsToAnswer.empty()) {
        const std::uint16_t id = *pollsToAnswer.begin();
        // Removed before it is answered, and the set is read from its start each time, so ids
        // added meanwhile are met too.
        pollsToAnswer.erase(pollsToAnswer.begin());
        if (Connection* connection = FindConnection(id)) AnswerPoll(*connection);
    }
}

// Sends held frames in the order they were queued.
void Server::Impl::FlushQueue(Connection& connection) {
    if (connection.http) {
        AnswerPoll(connection);
        return;
    }
    Socket* socket = FindSocket(connection.rawSocket);
    while (socket != nullptr && !connection.queue.empty()) {
        const Bytes frame = TakeQueued(connection);
        Write(*socket, frame);
        // Write may have closed the socket and with it dropped the connection, so it is looked up
        // before the next frame.
        socket = FindSocket(connection.rawSocket);
    }
}

// The queue must not be empty. Every removal should go through here, to keep the byte count that
// Deliver checks in step.
Bytes Server::Impl::TakeQueued(Connection& connection) {
    Bytes frame = std::move(connection.queue.front());
    connection.queue.pop_front();
    connection.queuedBytes -= std::min(connection.queuedBytes, frame.size());
    return frame;
}

void Server::Impl::SendBuilt(Connection& connection, OutgoingMessage message, bool scrambleBody) {
    Coding coding;
    coding.scrambleHeader = options.scrambleOutgoing;
    coding.scrambleBody = options.scrambleOutgoing && scrambleBody;
    // The cipher is used only when the session has it on and this connection has proven it; until
    // then its messages go out without the cipher.
    if (Session* session = SessionOf(connection);
        session && session->cipherOn && connection.cipherProven)
        coding.cipher = session->cipher.get();
    Deliver(connection, EncodeMessage(message, coding));
}

// ---------------------------------------------------------------------------------------------
// The raw transport: greeting, hello, then frames back to back

Bytes Server::Impl::HelloAnswer(std::uint16_t connectionId) {
    OutgoingMessage answer;
    answer.channel = kServerChannel;
    answer.messageId = kIdHello;
    answer.connectionId = connectionId;
    // A redirect puts kIdRedirect where the connection id would stand and carries host and port as
    // the body.
    if (redirect) {
        answer.connectionId = kIdRedirect;
        answer.body = PackStrings({redirect->host, redirect->port});
    }
    Coding coding;
    coding.scrambleHeader = coding.scrambleBody = options.scrambleOutgoing;
    return EncodeMessage(answer, coding);
}

// True once the greeting is complete and the socket has a connection. False means more bytes are
// needed, the socket was refused, or the client was redirected; ReadRaw stops in each case.
bool Server::Impl::CheckGreeting(Socket& socket) {
    const auto& greeting = nl::kGreeting;
    const std::size_t have = std::min(socket.in.size(), greeting.size());
    // Checks what has arrived so far, so a stranger is turned away at its first wrong byte. The
    // hello inside the greeting varies from client to client and is judged only when complete.
    for (std::size_t i = 0; i < have; ++i) {
        const bool helloByte =
            i >= nl::kGreetingHelloOffset && i < nl::kGreetingHelloOffset + kLinkHeaderSize;
        if (!helloByte && socket.in[i] != greeting[i]) {
            platform::DebugLine("testserver: not a greeting; closed");
            CloseSocket(socket.id);
            return false;
        }
    }
    if (socket.in.size() < greeting.size()) return false;

    std::array<std::uint8_t, kLinkHeaderSize> hello{};
    std::copy_n(socket.in.begin() + nl::kGreetingHelloOffset, kLinkHeaderSize, hello.begin());
    const nl::LINK_HEADER header = ReadPlainHeader(hello);
    if (!nl::HasLinkMagic(hello.data()) || header.messageId != kIdHello ||
        header.length != nl::kLinkLengthBias) {
        platform::DebugLine("testserver: the greeting carries no hello; closed");
        CloseSocket(socket.id);
        return false;
    }
    // Bytes behind the greeting stay, and ReadRaw goes on with them as frames.
    socket.in.erase(socket.in.begin(), socket.in.begin() + greeting.size());
    socket.greeted = true;
    Write(socket, nl::kGreetingAnswer);
    if (redirect) {
        Write(socket, HelloAnswer(0));
        // Set after both writes: set earlier, the flush of the first would close the socket before
        // the redirect went out. If everything has gone already, the check below closes it.
        socket.closeAfterWrite = true;
        socket.in.clear();
        if (socket.fd >= 0 && socket.outAt >= socket.out.size()) CloseSocket(socket.id);
        return false;
    }
    Connection* fresh = NewConnection(false);
    if (fresh == nullptr) {
        CloseSocket(socket.id);
        return false;
    }
    Connection& connection = *fresh;
    connection.rawSocket = socket.id;
    // Kept from the hello's header, the only place where it is read here.
    connection.helloSession = header.aux;
    socket.connection = connection.id;
    Write(socket, HelloAnswer(connection.id));

    // The hello goes into the log like any frame, so callers can wait for it.
    ReceivedMessage logged;
    logged.connection = connection.id;
    logged.channel = header.channel;
    logged.messageId = header.messageId;
    logged.flags = header.flags;
    logged.aux = header.aux;
    logged.frame.assign(hello.begin(), hello.end());
    Log(std::move(logged));
    // The writes above may have closed the socket.
    return socket.fd >= 0;
}

// Cuts the input into frames and hands each to OnFrame. An incomplete frame at the end stays for
// the next read, and a header that cannot be right ends the connection, as there is no way to find
// the next frame.
void Server::Impl::ReadRaw(Socket& socket) {
    if (!socket.greeted && !CheckGreeting(socket)) return;
    // Marks how much is handled. The bytes are removed once at the end, not frame by frame, which
    // would shift the rest each time.
    std::size_t at = 0;
    // Handling a frame can close the socket and empty `in`; without this test the subtraction
    // below would wrap around.
    while (socket.fd >= 0) {
        const std::size_t left = socket.in.size() - at;
        if (left < kLinkHeaderSize) break;
        const std::uint8_t* header = socket.in.data() + at;
        const std::uint32_t length = nl::LinkHeaderLength(header);
        // The length field counts kLinkLengthBias extra: bias + 5 means 5 payload bytes. A value
        // below the bias is refused first, as subtracting would give a huge number.
        if (!nl::HasLinkMagic(header) || length < nl::kLinkLengthBias ||
            length - nl::kLinkLengthBias > options.maxPayload) {
            DropConnection(socket.connection, "a broken header");
            CloseSocket(socket.id);
            return;
        }
        const std::size_t total = kLinkHeaderSize + length - nl::kLinkLengthBias;
        if (left < total) break;
        // Checked before the frame and not against its cost, so one frame dearer than the whole
        // budget still gets through.
        if (turnWork >= kTurnWork) {
            backlog.insert(socket.id);  // the others first; the rest in a later turn
            break;
        }
        turnWork += DecodingCost(std::span<const std::uint8_t>(header, total));
        Connection* connection = FindConnection(socket.connection);
        if (connection == nullptr) {
            CloseSocket(socket.id);
            return;
        }
        // The frame is copied: handling it may write to, or close, this very socket.
        const Bytes frame(header, header + total);
        at += total;
        if (!OnFrame(*connection, frame)) {
            DropConnection(connection->id, "a message it should not send");
            return;
        }
    }
    // A closed socket has lost its buffer already, so there is nothing to cut off.
    if (socket.fd >= 0) socket.in.erase(socket.in.begin(), socket.in.begin() + at);
}

// ---------------------------------------------------------------------------------------------
// The public calls

std::uint16_t Server::Port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

std::string Server::WebBase() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/dovx$/";
}

std::filesystem::path Server::DataFolder() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dataFolder;
}

std::filesystem::path Server::RecordingsFolder() const {
    return DataFolder() / "recordings";
}

// Gives an empty path for an unknown session or one without a store.
std::filesystem::path Server::StoreFolder(const std::string& sessionId) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->sessions.find(sessionId);
    if (it == impl_->sessions.end() || !it->second.store) return {};
    return it->second.store->Folder();  // the folder that stands for "ConnectionPoint"
}

// Sends the bytes exactly as given, with no encoding, so tests can send broken frames. True says
// the connection existed, not that the client got the frame.
bool Server::SendFrame(std::uint16_t connection, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(impl_->mutex);
    Connection* c = impl_->FindConnection(connection);
    if (c == nullptr) return false;
    impl_->Deliver(*c, Bytes(bytes.begin(), bytes.end()));
    // Needed for HTTP clients: Deliver only queues, and Notify answers their held poll.
    impl_->Notify();
    return true;
}

// Encodes the message as the server's own are, cipher included, then follows SendFrame's path.
bool Server::SendMessage(std::uint16_t connection, const OutgoingMessage& message) {
    std::lock_guard lock(impl_->mutex);
    Connection* c = impl_->FindConnection(connection);
    if (c == nullptr) return false;
    impl_->SendBuilt(*c, message);
    impl_->Notify();
    return true;
}

bool Server::SendStrings(std::uint16_t connection, std::uint16_t channel, std::uint16_t messageId,
                         const std::vector<std::string>& strings) {
    OutgoingMessage message;
    message.channel = channel;
    message.messageId = messageId;
    message.body = PackStrings(strings);
    return SendMessage(connection, message);
}

// Looks through the log first, then waits for new messages; nullopt on time-out or when the server
// stops. The filter runs with the lock held.
std::optional<ReceivedMessage> Server::WaitForMessage(const MessageFilter& filter,
                                                      std::chrono::milliseconds timeout) {
    Impl& d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(d.mutex);
    std::uint64_t next = filter.after + 1;
    while (true) {
        if (!d.log.empty()) {
            const std::uint64_t first = d.log.front().sequence;
            // Messages already pushed out of the log are passed over: with `after` at 10 and 14 as
            // the oldest entry, the search starts at 14.
            for (std::uint64_t s = std::max(next, first); s <= d.lastSequence; ++s) {
                const ReceivedMessage& message = d.log[s - first];
                if (filter.Matches(message)) return message;
            }
        }
        // What was searched is not searched again after a wake-up.
        next = d.lastSequence + 1;
        const std::uint64_t seen = d.generation;
        if (!d.changed.wait_until(lock, deadline,
                                  [&] { return d.generation != seen || d.stopping; }) ||
            d.stopping)
            return std::nullopt;
    }
}

std::vector<ReceivedMessage> Server::Messages(const MessageFilter& filter) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ReceivedMessage> out;
    for (const ReceivedMessage& message : impl_->log)
        if (filter.Matches(message)) out.push_back(message);
    return out;
}

// Taken before an action and used as a filter's `after`, it limits a wait to messages the action
// brought about.
std::uint64_t Server::LastSequence() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastSequence;
}

// Tests the condition again after every change until it holds, the time runs out or the server
// stops.
bool Server::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    Impl& d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(d.mutex);
            // Read before the condition is tested: a change that falls between the test and the
            // wait makes the numbers differ, so the wait ends at once instead of missing it.
            seen = d.generation;
        }
        // Runs without the lock, so it can use the public calls, which take it.
        if (condition()) return true;
        std::unique_lock lock(d.mutex);
        if (!d.changed.wait_until(lock, deadline,
                                  [&] { return d.generation != seen || d.stopping; }) ||
            d.stopping) {
            // One last test, since the condition may have come true just as the wait ended.
            lock.unlock();
            return condition();
        }
    }
}

// Dropped connections can linger in the map with id 0 and are left out.
std::vector<std::uint16_t> Server::Connections() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::uint16_t> ids;
    for (const auto& [id, connection] : impl_->connections)
        if (connection.id != 0) ids.push_back(id);
    return ids;
}

bool Server::IsConnected(std::uint16_t connection) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->FindConnection(connection) != nullptr;
}

// Gives copies, which stay valid after the attendees leave. An unknown session gives an empty
// list.
std::vector<AttendeeInfo> Server::Attendees(const std::string& sessionId) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<AttendeeInfo> out;
    const auto it = impl_->sessions.find(sessionId);
    if (it == impl_->sessions.end()) return out;
    for (Connection* c : impl_->Members(it->second, true)) {
        AttendeeInfo info;
        info.connection = c->id;
        info.sessionId = c->sessionId;
        // The user id is string 0 and the role string 33, so `info` must hold at least 34 entries.
        info.userId = c->info[0];
        info.role = c->info[33];
        info.strings = c->info;
        out.push_back(std::move(info));
    }
    return out;
}

// A connection that has joined no session gives nullopt, just like an unknown one.
std::optional<AttendeeInfo> Server::Attendee(std::uint16_t connection) const {
    std::lock_guard lock(impl_->mutex);
    Connection* c = impl_->FindConnection(connection);
    if (c == nullptr || c->sessionId.empty()) return std::nullopt;
    AttendeeInfo info;
    info.connection = c->id;
    info.sessionId = c->sessionId;
    info.userId = c->info[0];
    info.role = c->info[33];
    info.strings = c->info;
    return info;
}

bool Server::SessionCipherOn(const std::string& sessionId) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->sessions.find(sessionId);
    return it != impl_->sessions.end() && it->second.cipherOn;
}

// IsConnected answers false from here on, although the thread erases the entry only in its next
// turn.
bool Server::DropConnection(std::uint16_t connection) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->FindConnection(connection) == nullptr) return false;
    impl_->DropConnection(connection, "asked by the test");
    impl_->Notify();
    return true;
}

// While stalled, frames pile up in the queue until Deliver's limit drops the connection.
bool Server::SetStalled(std::uint16_t connection, bool stalled) {
    std::lock_guard lock(impl_->mutex);
    Connection* c = impl_->FindConnection(connection);
    if (c == nullptr) return false;
    c->stalled = stalled;
    // Sent under the same lock that cleared the flag, so no newer frame can overtake the queued
    // ones.
    if (!stalled) impl_->FlushQueue(*c);
    impl_->Notify();
    return true;
}

// Stops or resumes reading from a raw client, so its data backs up in the kernel. False for HTTP
// connections, which have no raw socket.
bool Server::SetDeaf(std::uint16_t connection, bool deaf) {
    std::lock_guard lock(impl_->mutex);
    Connection* c = impl_->FindConnection(connection);
    if (c == nullptr) return false;
    bool found = false;
    for (auto& [id, socket] : impl_->sockets) {
        if (socket.fd < 0 || socket.kind != Socket::Kind::kRaw || socket.connection != connection)
            continue;
        socket.deaf = deaf;
        impl_->Watch(socket);
        found = true;
    }
    // Heard again, a socket with input waiting is ready at once: the change of its events
    // wakes the loop's wait.
    return found;
}

bool Server::SendGarbage(std::uint16_t connection) {
    // Wrong magic, a length that claims more than exists, and noise behind it.
    static constexpr std::uint8_t kGarbage[] = {0xDE, 0xAD, 0xFF, 0xFF, 0xFF, 0x06, 0x00,
                                                0x00, 0x00, 0x00, 0xBE, 0xEF, 0x00, 0x00,
                                                0x00, 0x00, 0x42, 0x42, 0x42, 0x42};
    // Takes the normal delivery path: an HTTP or stalled client gets it through its queue.
    return SendFrame(connection, kGarbage);
}

void Server::FailPolls(std::uint16_t connection, int count, int status) {
    std::lock_guard lock(impl_->mutex);
    if (Connection* c = impl_->FindConnection(connection)) {
        c->pollFailures = count;
        c->pollFailStatus = status;
        // A poll already held is dealt with now instead of waiting for the next frame.
        if (c->pollSocket != 0) impl_->AnswerPoll(*c);
    }
}

void Server::SetRefuseJoins(bool refuse) {
    std::lock_guard lock(impl_->mutex);
    impl_->refuseJoins = refuse;
}

// Looked at when a greeting completes, so raw clients already connected stay. An empty value ends
// the redirecting.
void Server::SetRedirect(std::optional<Redirect> redirect) {
    std::lock_guard lock(impl_->mutex);
    impl_->redirect = std::move(redirect);
}

void Server::SetQueueMode(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.queueMode = on;
}

void Server::SetCipherAtJoin(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.cipherAtJoin = on;
}

// CheckTimers reads the value every turn, so it also applies to open connections: cut to 500 ms,
// it drops one silent for 600 ms at the next check.
void Server::SetAttendeeTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.attendeeTimeout = timeout;
}

// An empty session id replaces the general text; any other id stores a text for that session.
void Server::SetSettingsText(const std::string& sessionId, std::string text) {
    std::lock_guard lock(impl_->mutex);
    if (sessionId.empty())
        impl_->options.settingsText = std::move(text);
    else
        impl_->settingsTexts[sessionId] = std::move(text);
}

std::vector<std::string> Server::SettingsRequests() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->settingsRequests.begin(), impl_->settingsRequests.end()};
}

std::vector<std::string> Server::FileRequests() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->fileRequests.begin(), impl_->fileRequests.end()};
}

void Server::SetJoinHook(std::function<void(std::vector<std::string>&)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->joinHook = std::move(hook);
}

// A second call for the same reported slot replaces the first.
void Server::SetAnnouncedSlot(std::uint16_t reportedSlot, std::uint16_t announcedSlot) {
    std::lock_guard lock(impl_->mutex);
    impl_->announcedSlots[reportedSlot] = announcedSlot;
}

}  // namespace testserver
