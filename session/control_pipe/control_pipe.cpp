/*
 * Runs a connection's command server on its own thread and turns each socket message into a call
 * on the actions. Start launches Run, which waits for the session, takes the lock file, opens the
 * socket in Listen and loops in Serve; Serve hands each message to Execute. Stop sets an event for
 * the wait in Run and writes an eventfd for the poll in Serve, and closes that eventfd once the
 * thread has finished. DisableIpc ends the server as a client would, by sending it ABORT. Mode,
 * last error and started flag are atomic because other threads read them meanwhile.
 */
#include "session/control_pipe/control_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace netsession {
namespace {

// Clients served at once; more wait in the listen queue.
constexpr std::size_t kMaxClients = 16;
// Messages taken from one client before the others get their turn.
constexpr int kMessagesPerTurn = 16;
// A writer that finds this queue full gets EAGAIN from its non-blocking connect, which
// WriteControlPipeMessage reports as kWaitTimeout.
constexpr int kListenBacklog = 16;
constexpr const char* kLockSuffix = ".lock";

using platform::UniqueFd;

// The kernel supplies these credentials and fixes them when the peer connects, so the peer cannot
// state them itself. A failed query counts as another user.
bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

// The part of text that follows mark and ends where other begins (or at the end).
std::string PartAfter(std::string_view text, std::size_t at, std::size_t markLength,
                      std::size_t other) {
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + markLength;
    // The other mark ends the part only when it comes later. In "PLAY:PATH:a:TITLE:b" the path
    // mark is at 4 and the title mark at 11, so the path is [10, 11) = "a", while the title starts
    // at 18 and runs to the end.
    const std::size_t end = other != std::string_view::npos && other > at ? other : text.size();
    // The two marks can share a colon: in "PLAY:PATH:TITLE:x" the path would start at 10 but end
    // at 9. The comparison keeps end - start from wrapping around and gives an empty path.
    return end > start ? std::string(text.substr(start, end - start)) : std::string();
}

}  // namespace

ControlCommand ParseControlCommand(std::span<const std::uint8_t> message) {
    std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    // Without a NUL, find gives npos and the whole message is kept, so a sender may leave the
    // terminator out.
    text = text.substr(0, text.find('\0'));
    ControlCommand command;
    if (text == "PING") {
        command.kind = ControlCommandKind::kPing;
    } else if (text == "DOCS") {
        command.kind = ControlCommandKind::kDocs;
    } else if (text == "EXIT") {
        command.kind = ControlCommandKind::kExit;
    } else if (text == "STOP") {
        command.kind = ControlCommandKind::kStop;
    } else if (text == "ABORT") {
        command.kind = ControlCommandKind::kAbort;
    } else if (text.substr(0, 4) == "PLAY") {
        static constexpr std::string_view kPath = ":PATH:";
        static constexpr std::string_view kTitle = ":TITLE:";
        command.kind = ControlCommandKind::kPlay;
        const std::size_t path = text.find(kPath);
        const std::size_t title = text.find(kTitle);
        command.path = PartAfter(text, path, kPath.size(), title);
        command.title = PartAfter(text, title, kTitle.size(), path);
    }
    return command;
}

ControlPipeServer::ControlPipeServer(ControlPipeActions& actions, platform::Event& sessionReady)
    : actions_(actions), sessionReady_(sessionReady) {}

ControlPipeServer::~ControlPipeServer() {
    // Only an action that destroys its own server gets here with the thread still serving.
    if (!Stop() && thread_.joinable()) thread_.detach();
}

int ControlPipeServer::Start(std::filesystem::path path, std::shared_ptr<void> keepAlive) {
    // A thread that has ended by itself, after ABORT or an error, stays joinable; Stop has to
    // collect it before Start can succeed again.
    if (thread_.joinable()) return platform::kErrorAlreadyExists;
    if (path.empty()) {
        const int found = ControlPipePath(path);
        if (found != 0) return found;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return platform::FromErrno(errno);
    wake_ = wake;
    path_ = std::move(path);
    // Clears what an earlier run or Stop left behind. This must come before the thread exists, or
    // Run would see the old stop event and leave at once.
    lastError_.store(0);
    stop_.Reset();
    finished_.Reset();
    thread_ = std::thread([this, keep = std::move(keepAlive)]() mutable {
        Run();
        keep.reset();  // may free this server; nothing of it is touched after this
    });
    started_.store(true);
    return platform::kErrorSuccess;
}

bool ControlPipeServer::Stop(std::uint32_t waitMs) {
    stop_.Set();
    if (wake_ >= 0) {
        // Nothing reads the eventfd back, so it stays readable and also ends a poll that begins
        // after this write.
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called from an action, or by the thread letting its owner go: it cannot wait
            // for itself. Once its serving is over it is let go.
            if (!finished_.IsSet()) return false;
            thread_.detach();
        } else {
            // On a time-out the eventfd stays open and the thread stays joinable, because the
            // thread may still poll the one and a later Stop needs the other.
            if (!finished_.Wait(waitMs)) return false;
            thread_.join();
        }
    }
    started_.store(false);
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
    return true;
}

int ControlPipeServer::DisableIpc() {
    static constexpr std::uint8_t kAbort[kControlPipeAbortLength] = {'A', 'B', 'O', 'R', 'T', 0};
    int error = platform::kErrorFileNotFound;
    for (int attempt = 0; attempt < kDisableIpcTries; ++attempt) {
        // A server that never ran, or has ended, will not take the command.
        if (!started_.load() || finished_.IsSet()) return error;
        // While the thread still waits for the session there is no socket to write to; the attempt
        // is used up and the error stays kErrorFileNotFound.
        if (mode_.load() == kPipeModeSocket) {
            error = WriteControlPipeMessage(path_, kAbort);
            if (error == 0) return platform::kErrorSuccess;
        }
        // Waiting on the finished event instead of sleeping cuts the pause short when the server
        // ends. Three tries have two pauses, so at most about 1110 ms are spent here.
        if (attempt + 1 < kDisableIpcTries) finished_.Wait(kDisableIpcRetryMs);
    }
    return error;
}

void ControlPipeServer::Run() {
    platform::Waitable* const objects[] = {&sessionReady_, &stop_};
    // Index 0 is the session-ready event. Any other result goes straight to the end without
    // touching the file system.
    if (platform::WaitForAny(objects, platform::kInfinite) == 0) {
        // One server per socket: the lock beside it is held for as long as this one serves,
        // so a socket file found there without the lock is a stale one.
        std::filesystem::path lockPath = path_;
        lockPath += kLockSuffix;
        // The lock file is left in place afterwards; the lock itself goes when this descriptor
        // closes at the end of the block, after the socket file has been removed.
        UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        int listener = -1;
        int error = 0;
        if (!lock) {
            error = platform::FromErrno(errno);
        } else if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
            error =
                errno == EWOULDBLOCK ? platform::kErrorAlreadyExists : platform::FromErrno(errno);
        } else {
            error = Listen(listener);
        }
        if (error != 0) {
            lastError_.store(error);
        } else {
            // Remembers which file this server created. The path is unlinked later only if it
            // still has the same device and inode, so a file that has since replaced it survives.
            struct stat own {};
            const bool known = ::stat(path_.c_str(), &own) == 0;
            // Set once the socket is listening, so whoever sees this mode can connect right away.
            mode_.store(kPipeModeSocket);
            Serve(listener);
            mode_.store(kPipeModeNone);
            ::close(listener);
            struct stat now {};
            if (known && ::stat(path_.c_str(), &now) == 0 && now.st_dev == own.st_dev &&
                now.st_ino == own.st_ino) {
                ::unlink(path_.c_str());
            }
        }
    }
    // Comes last, after the socket and the lock are gone, so that whoever waits for it finds the
    // path free for another server.
    finished_.Set();
}

// Creates the listening socket; Run must hold the lock first, since a socket file found here is
// deleted as stale. The listener is written on success only, and on a failure the descriptor
// closes itself.
int ControlPipeServer::Listen(int& listener) {
    sockaddr_un address;
    if (!ControlPipeAddress(path_, address)) return platform::kErrorInvalidParameter;
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts as another file and is not
    // followed to a socket.
    if (::lstat(path_.c_str(), &info) == 0) {
        // Only a leftover socket is cleared away; any other file there stays.
        if (!S_ISSOCK(info.st_mode)) return platform::kErrorAlreadyExists;
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return platform::FromErrno(errno);
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return platform::FromErrno(errno);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return errno == EADDRINUSE ? platform::kErrorAlreadyExists : platform::FromErrno(errno);
    }
    // Nobody can connect before listen, so the socket is never open to others meanwhile.
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd.Get(), kListenBacklog) != 0) {
        // The error is taken before unlink, which could overwrite errno.
        const int error = platform::FromErrno(errno);
        ::unlink(path_.c_str());
        return error;
    }
    listener = fd.Release();
    return platform::kErrorSuccess;
}

// Polls and runs commands on this one thread, so a slow action holds up every client. Returns on
// Stop, on ABORT or when poll fails; the remaining clients are closed as the vector goes.
void ControlPipeServer::Serve(int listener) {
    std::vector<UniqueFd> clients;
    std::vector<std::uint8_t> buffer(kControlPipeMessageMax);
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        // Slot 0 is the eventfd, slot 1 the listener and slot i + 2 client i. With 16 clients the
        // listener asks for no events, so new ones stay queued.
        polled.push_back({wake_, POLLIN, 0});
        polled.push_back(
            {listener, static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (const UniqueFd& client : clients) polled.push_back({client.Get(), POLLIN, 0});

        // No time-out: Stop wakes the poll through the eventfd.
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            lastError_.store(platform::FromErrno(errno));
            return;
        }
        if (polled[0].revents != 0 || stop_.IsSet()) return;

        if ((polled[1].revents & POLLIN) != 0) {
            UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client && PeerIsSameUser(client.Get())) {
                clients.push_back(std::move(client));
            } else if (client) {
                platform::DebugLine("control pipe: refused a peer of another user");
            }
        }

        // A client accepted just above has a drop entry but no poll slot yet; the loop below runs
        // over the poll slots and reaches it in the next round.
        std::vector<bool> drop(clients.size(), false);
        for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
            if (polled[i + 2].revents == 0) continue;
            for (int turn = 0; turn < kMessagesPerTurn; ++turn) {
                // recvmsg is used because its flags tell when a message was longer than the
                // buffer. A command that was cut short is therefore not run.
                iovec part{buffer.data(), buffer.size()};
                msghdr header{};
                header.msg_iov = &part;
                header.msg_iovlen = 1;
                const ssize_t got = ::recvmsg(clients[i].Get(), &header, 0);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && errno == EAGAIN) break;
                // An end, an error or a message longer than a command ends this client only.
                if (got <= 0 || (header.msg_flags & MSG_TRUNC) != 0) {
                    drop[i] = true;
                    break;
                }
                if (!Execute(std::span(buffer.data(), static_cast<std::size_t>(got)))) return;
            }
        }
        // Erasing from the back keeps the lower indices matched to their drop entries.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (drop[i]) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

bool ControlPipeServer::Execute(std::span<const std::uint8_t> message) {
    const ControlCommand command = ParseControlCommand(message);
    switch (command.kind) {
        case ControlCommandKind::kDocs:
            actions_.StartDocumentManager();
            break;
        case ControlCommandKind::kExit:
            if (actions_.ExitActsAsStop()) actions_.RequestClose();
            break;
        case ControlCommandKind::kStop:
            actions_.RequestClose();
            break;
        case ControlCommandKind::kPlay:
            actions_.PlayRecording(command.path, command.title);
            break;
        case ControlCommandKind::kAbort:
            return false;
        case ControlCommandKind::kPing:
        case ControlCommandKind::kNone:
            break;
    }
    return true;
}

}  // namespace netsession
