// The HTTP side of the server: the two POST transports ("/Proxy" keeps its sockets open and
// polls on a second one; "/" takes one request per socket), their held polls answered with one
// message or a batch, and the GET requests for the settings page and the server's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/nocase.h"
#include "session/wire/wire_header.h"
#include "testserver/server_impl.h"

namespace testserver {
namespace nl = netsession;
namespace {

// Limits a batch only from its second entry on: AnswerPoll takes a first entry above 4 MiB all the
// same.
constexpr std::size_t kMaxBatchBytes = 4u << 20;
// ReadStaticFile yields nothing for a larger file, so the client gets the same 404 as for a
// missing one.
constexpr std::size_t kMaxStaticFile = 64u << 20;
constexpr std::string_view kSettingsPage = "/dovx$/netsession.asp";
// Bounds the list of file requests too, not just that of the settings page.
constexpr std::size_t kSettingsRequestsKept = 256;

// True when the bytes are exactly one frame with a sound header.
bool IsOneFrame(const Bytes& bytes) {
    // The size test comes first because the magic and the length are read straight from the header
    // bytes.
    if (bytes.size() < kLinkHeaderSize || !nl::HasLinkMagic(bytes.data())) return false;
    const std::uint32_t length = nl::LinkHeaderLength(bytes.data());
    // The length field counts the payload plus a bias, so a field equal to the bias means a frame
    // of header alone. A smaller one is rejected before the unsigned subtraction could wrap.
    return length >= nl::kLinkLengthBias &&
           bytes.size() == kLinkHeaderSize + length - nl::kLinkLengthBias;
}

// The whole frames at the front of a POST body, back to back; `whole` gets the bytes they take.
std::vector<std::span<const std::uint8_t>> WholeFrames(std::span<const std::uint8_t> body,
                                                       std::size_t* whole = nullptr) {
    // The spans point into the body and own nothing, so they last only as long as the caller
    // leaves the body unchanged.
    std::vector<std::span<const std::uint8_t>> frames;
    std::span<const std::uint8_t> rest(body);
    while (!rest.empty()) {
        // The walk ends at the first piece that is no whole frame; it does not search further on
        // for another header.
        if (rest.size() < kLinkHeaderSize || !nl::HasLinkMagic(rest.data())) break;
        const std::uint32_t length = nl::LinkHeaderLength(rest.data());
        if (length < nl::kLinkLengthBias) break;
        // At least kLinkHeaderSize after the test above, so each round shortens the rest and the
        // loop ends.
        const std::size_t total = kLinkHeaderSize + length - nl::kLinkLengthBias;
        if (total > rest.size()) break;
        frames.push_back(rest.first(total));
        rest = rest.subspan(total);
    }
    // Equals the body size only when frames fill it to the last byte. Frames of 1000 and 500 bytes
    // with 5 stray bytes behind them give 1500 of 1505, which HandlePost refuses.
    if (whole != nullptr) *whole = body.size() - rest.size();
    return frames;
}

const char* ContentType(const std::filesystem::path& path) {
    std::string extension = platform::FoldCase(path.extension().string());
    if (extension == ".htm" || extension == ".html" || extension == ".asp") return "text/html";
    if (extension == ".ini" || extension == ".txt") return "text/plain";
    if (extension == ".bmp") return "image/bmp";
    if (extension == ".wav") return "audio/wav";
    if (extension == ".gif") return "image/gif";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    return "application/octet-stream";
}

// The file below root that a decoded URL path names, or nothing when the path leaves the root
// or names something other than a regular file.
std::optional<Bytes> ReadStaticFile(const std::filesystem::path& root, std::string_view path) {
    if (root.empty() || path.empty() || path.front() != '/') return std::nullopt;
    std::filesystem::path local = root;
    path.remove_prefix(1);
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // Each part is judged after percent-decoding, so an encoded ".." is caught as well. An
        // empty part, as in "/a//b", is refused too.
        if (part.empty() || part == "." || part == ".." ||
            part.find('\\') != std::string_view::npos)
            return std::nullopt;
        // Among these is the NUL character, which would cut the name short when c_str() is handed
        // to open.
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        local /= std::string(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Asks the open descriptor, not the name, so the file checked is the file read even if the
    // name is replaced meanwhile. A directory can be opened read-only, as happens for the path
    // "/", and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxStaticFile) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that shrank after fstat ends the loop early; this cuts off the zero bytes that were
    // never filled.
    data.resize(got);
    return data;
}

}  // namespace

void Server::Impl::SendHttpResponse(Socket& socket, int status, std::span<const std::uint8_t> body,
                                    bool close, const char* contentType) {
    char head[256];
    const int n = std::snprintf(head, sizeof(head),
                                "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
                                "Connection: %s\r\n\r\n",
                                status, HttpReason(status), contentType, body.size(),
                                close ? "close" : "keep-alive");
    Bytes reply(head, head + std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(head)));
    reply.insert(reply.end(), body.begin(), body.end());
    // Set before Write so that the mark is in place however soon the bytes go out. It also ends
    // the loop in ReadHttp: requests behind this one are not handled.
    if (close) socket.closeAfterWrite = true;
    Write(socket, reply);
}

void Server::Impl::ReadHttp(Socket& socket) {
    // A socket that holds a poll reads its next request only after the poll is answered.
    while (socket.fd >= 0 && socket.pollFor == 0 && !socket.closeAfterWrite && !socket.in.empty()) {
        if (turnWork >= kTurnWork) {
            backlog.insert(socket.id);  // the others first; the rest in a later turn
            return;
        }
        HttpRequest request;
        const HttpParseResult result =
            ParseHttpRequest(socket.in, options.maxPayload + kLinkHeaderSize, request);
        // The partial request stays in socket.in and is parsed again from its start on the next
        // call.
        if (result.state == HttpParse::kNeedMore) return;
        if (result.state == HttpParse::kRefused) {
            platform::DebugLine("testserver: HTTP request refused with " +
                                std::to_string(result.status));
            // After a refused request there is no known place where the next one starts, so the
            // remaining input is dropped and the socket closed.
            socket.in.clear();
            SendHttpResponse(socket, result.status, {}, true);
            return;
        }
        // Must happen before the request is handled: a poll answered at once leads through
        // AnswerPoll back into ReadHttp, which would otherwise parse the same request again.
        socket.in.erase(socket.in.begin(),
                        socket.in.begin() + static_cast<std::ptrdiff_t>(result.consumed));
        socket.requestStartMs = platform::SteadyMs();  // for the request behind it, if any
        // Counts each whole frame at its decoding cost in place of its size on the wire. A body of
        // 1000 bytes that is one frame costing 5000 to decode comes to 1000 + 5000 - 1000 = 5000.
        std::size_t cost = request.body.size();
        for (std::span<const std::uint8_t> frame : WholeFrames(request.body))
            cost += DecodingCost(frame) - frame.size();
        if (cost > kTurnWork) {
            // Small compressed messages that declare megabytes each: more than one turn's work.
            platform::DebugLine("testserver: a POST whose messages inflate too far; refused");
            socket.in.clear();
            SendHttpResponse(socket, 413, {}, true);
            return;
        }
        // The turn was below kTurnWork at the top of the loop and one request adds at most
        // kTurnWork, so the sum stays under twice that limit.
        turnWork += cost;
        HandleHttpRequest(socket, request);
    }
}

void Server::Impl::HandleHttpRequest(Socket& socket, HttpRequest& request) {
    if (request.method == "GET") {
        HandleGet(socket, request);
        return;
    }
    const std::string* connectionHeader = request.Header("Connection");
    const bool wantsClose = connectionHeader && platform::EqualNoCase(*connectionHeader, "close");
    if (request.path == "/Proxy") {
        HandlePost(socket, request, !request.http10 && !wantsClose);
    } else if (request.path == "/") {
        HandlePost(socket, request, false);
    } else {
        SendHttpResponse(socket, 404, {}, true);
    }
}

void Server::Impl::HandlePost(Socket& socket, const HttpRequest& request, bool keepAlive) {
    // Kept on the socket because a held poll is answered later by AnswerPoll, when the request is
    // no longer at hand.
    socket.keepAlive = keepAlive;
    // The body is one message (or several back to back); each must be whole.
    std::size_t whole = 0;
    const std::vector<std::span<const std::uint8_t>> frames = WholeFrames(request.body, &whole);
    // Checked before any frame is handled, so a body with a broken tail has no effect at all, not
    // even from its sound frames.
    if (frames.empty() || whole != request.body.size()) {
        platform::DebugLine("testserver: a POST without a whole message");
        SendHttpResponse(socket, 400, {}, true);
        return;
    }

    // WholeFrames returns no frame shorter than a header, so the fixed-size span is always filled.
    // This first header decides how the whole POST is treated: hello, poll or messages.
    const nl::LINK_HEADER first = ReadPlainHeader(
        std::span<const std::uint8_t, kLinkHeaderSize>(frames[0].data(), kLinkHeaderSize));
    if (first.messageId == kIdHello && first.channel == kServerChannel) {
        // While a redirect is set, a hello creates no connection and is not logged; the answer
        // carries id 0.
        if (redirect) {
            SendHttpResponse(socket, 200, HelloAnswer(0), true);
            return;
        }
        Connection* connection = NewConnection(true);
        if (connection == nullptr) {
            SendHttpResponse(socket, 503, {}, true);
            return;
        }
        connection->helloSession = first.aux;
        // A hello does not pass through OnFrame, so it is entered in the log here. Its body and
        // strings stay empty; the raw bytes are in the frame.
        ReceivedMessage logged;
        logged.connection = connection->id;
        logged.channel = first.channel;
        logged.messageId = first.messageId;
        logged.flags = first.flags;
        logged.aux = first.aux;
        logged.frame.assign(frames[0].begin(), frames[0].end());
        Log(std::move(logged));
        SendHttpResponse(socket, 200, HelloAnswer(connection->id), !keepAlive);
        return;
    }

    // The connection is found by the id in the frame, not by the socket, so a client may post on
    // one socket while another holds its poll. The id of a raw connection gets 404 here.
    Connection* connection = FindConnection(first.connectionId);
    if (connection == nullptr || !connection->http) {
        SendHttpResponse(socket, 404, {}, true);
        return;
    }
    // Done before the poll test, so a client that only polls counts as heard from too.
    connection->lastHeardMs = platform::SteadyMs();

    if (first.channel == kIdPoll && first.messageId == kIdPoll) {
        if (connection->pollSocket != 0 && connection->pollSocket != socket.id) {
            // A new poll replaces one still held (its socket was given up by the client).
            const std::uint64_t old = connection->pollSocket;
            // Both ends of the link, here and in pollFor, are cleared before the old socket is
            // closed, so neither names a poll that is gone.
            connection->pollSocket = 0;
            if (Socket* previous = FindSocket(old)) {
                previous->pollFor = 0;
                CloseSocket(old);
            }
        }
        // The socket and the connection name each other while a poll is held. AnswerPoll undoes
        // both when it replies; if there is nothing to send yet, they stay set and the client
        // waits.
        socket.pollFor = connection->id;
        connection->pollSocket = socket.id;
        AnswerPoll(*connection);
        return;
    }

    const std::uint16_t id = connection->id;
    for (const auto& frame : frames) {
        // Looked up anew for each frame, since handling one may remove the connection and leave an
        // older pointer dangling. The frames after that are skipped and the POST still gets 200.
        Connection* current = FindConnection(id);
        if (current == nullptr) break;
        if (!OnFrame(*current, frame)) {
            DropConnection(id, "a message it should not send");
            SendHttpResponse(socket, 400, {}, true);
            return;
        }
    }
    SendHttpResponse(socket, 200, {}, !keepAlive);
}

void Server::Impl::AnswerPoll(Connection& connection) {
    Socket* socket = FindSocket(connection.pollSocket);
    // No poll is held, or its socket has gone; the queue is left as it is for the next poll.
    if (socket == nullptr) {
        connection.pollSocket = 0;
        return;
    }
    Bytes reply;
    int status = 200;
    // Comes before the stall and queue tests, so a scripted failure answers even a stalled or idle
    // connection. Nothing is taken from the queue, so waiting messages go out with a later poll.
    if (connection.pollFailures > 0) {
        --connection.pollFailures;
        status = connection.pollFailStatus;
    } else {
        // Returns with the links intact, which is what keeps the poll open.
        if (connection.stalled || connection.queue.empty()) return;
        // Bytes that are not exactly one frame, such as garbage given to SendFrame, travel alone
        // and unchanged; inside a batch they would blur where the entries begin and end.
        if (connection.queue.size() == 1 || !IsOneFrame(connection.queue.front())) {
            reply = TakeQueued(connection);
        } else {
            // A batch: channel 68, aux = the number of entries, the entries back to back.
            Bytes entries;
            std::uint32_t count = 0;
            // Entries of 3 MiB and 2 MiB do not share a batch, as 5 MiB is over kMaxBatchBytes:
            // the second waits for the next poll. kMaxLinkPayload binds the first entry as well,
            // because the entries together become the payload of one frame.
            while (!connection.queue.empty() && IsOneFrame(connection.queue.front()) &&
                   (count == 0 ||
                    entries.size() + connection.queue.front().size() <= kMaxBatchBytes) &&
                   entries.size() + connection.queue.front().size() <= nl::kMaxLinkPayload) {
                const Bytes frame = TakeQueued(connection);
                entries.insert(entries.end(), frame.begin(), frame.end());
                ++count;
            }
            // When the next entry was too large or no frame, a single one is left, and it goes out
            // under its own header without a batch around it.
            if (count == 1) {
                reply = std::move(entries);
            } else {
                OutgoingMessage batch;
                batch.channel = nl::kLinkBatchChannel;
                batch.aux = count;
                batch.body = std::move(entries);
                reply = EncodeMessage(batch, Coding{false, false, nullptr});
            }
        }
    }
    // The id is saved because sending may close the socket; it is then looked up again instead of
    // trusting the old pointer. The links are cleared first, since ReadHttp reads nothing from a
    // socket whose pollFor is set.
    const std::uint64_t socketId = socket->id;
    socket->pollFor = 0;
    connection.pollSocket = 0;
    SendHttpResponse(*socket, status, reply, !socket->keepAlive);
    // Requests that came behind the poll on a keep-alive socket are read now.
    if (Socket* again = FindSocket(socketId); again && !again->in.empty()) ReadHttp(*again);
}

void Server::Impl::HandleGet(Socket& socket, const HttpRequest& request) {
    std::string path;
    if (!PercentDecode(request.path, path, false)) {
        SendHttpResponse(socket, 400, {}, true);
        return;
    }
    if (platform::EqualNoCase(path, kSettingsPage)) {
        std::string session;
        // With several SID fields the last one wins: "SID=5&SID=7" selects "7".
        for (const auto& [name, value] : SplitQuery(request.query))
            if (platform::EqualNoCase(name, "SID")) session = value;
        settingsRequests.push_back(request.query);
        if (settingsRequests.size() > kSettingsRequestsKept) settingsRequests.pop_front();
        const auto it = settingsTexts.find(session);
        const std::string& text = it != settingsTexts.end() ? it->second : options.settingsText;
        SendHttpResponse(socket, 200,
                         std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         true, "text/plain");
        return;
    }
    // Recorded before the file is looked for, so requests that end in 404 are listed too. The path
    // is kept undecoded, as the client sent it.
    fileRequests.push_back(request.query.empty() ? request.path
                                                 : request.path + "?" + request.query);
    if (fileRequests.size() > kSettingsRequestsKept) fileRequests.pop_front();
    const auto data = ReadStaticFile(options.staticRoot, path);
    if (!data) {
        SendHttpResponse(socket, 404, {}, true);
        return;
    }
    SendHttpResponse(socket, 200, *data, true, ContentType(path));
}

}  // namespace testserver
