// A test client that speaks to the loopback server over real sockets with frames written by
// hand, byte by byte, so that the server is checked apart from netsession's own coding.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testserver::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Header flags, written out here rather than taken from netsession.
inline constexpr std::uint16_t kHeaderScrambled = 0x0010;
inline constexpr std::uint16_t kBodyScrambled = 0x0020;
inline constexpr std::uint16_t kSenderBlockFlag = 0x0400;
inline constexpr std::uint16_t kEnciphered = 0x1000;

// A frame: the 16-byte header (magic 0x10 0x04, 3-byte length = payload + 11, channel, flags,
// connection id, message id, 3-byte aux) and the payload as given.
Bytes Frame(std::uint16_t channel, std::uint16_t id, const Bytes& payload = {},
            std::uint16_t connection = 0, std::uint32_t aux = 0, std::uint16_t flags = 0);
// The same frame with flags 0x0010 and 0x0020 set and header bytes 11-15 and the payload
// scrambled, as clients send string-list messages.
Bytes ScrambledFrame(std::uint16_t channel, std::uint16_t id, const Bytes& payload = {},
                     std::uint16_t connection = 0);
// A string-list body: `prefix`, a 16-bit count, NUL-terminated strings.
Bytes Strings(const std::vector<std::string>& strings, const Bytes& prefix = {});
Bytes U16s(std::initializer_list<std::uint16_t> values);
// XORs header bytes 11-15 / the payload with the shared table, as a scrambling peer does.
void ScrambleHeaderInPlace(Bytes& frame);
void ScramblePayloadInPlace(std::span<std::uint8_t> payload);
// The 95-byte greeting carrying the hello (0xFFFE on channel 6, aux = session number).
Bytes Greeting(std::uint32_t session = 0, bool scrambleHello = false);
// The join request: the 20 strings a client sends.
std::vector<std::string> JoinStrings(const std::string& session, const std::string& user,
                                     const std::string& role);

// A frame as received, with any scrambling undone (not a cipher).
struct HandFrame {
    std::uint16_t channel = 0;
    std::uint16_t flags = 0;
    std::uint16_t connection = 0;
    std::uint16_t id = 0;
    std::uint32_t aux = 0;
    Bytes payload;  // unscrambled
    Bytes raw;      // as it came

    // The payload read as a string list with its count at `offset`.
    std::vector<std::string> StringList(std::size_t offset = 0) const;
};
// Splits whole frames off the front of bytes; a frame that is cut short stays.
std::vector<HandFrame> SplitFrames(Bytes& bytes);

class SocketClient {
  public:
    explicit SocketClient(std::uint16_t port);  // connects to 127.0.0.1:port
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    bool Send(std::span<const std::uint8_t> bytes);
    bool Send(const std::string& text);
    // Exactly n bytes within the time-out, else nothing.
    std::optional<Bytes> ReadExact(std::size_t n, std::chrono::milliseconds timeout);
    // Whatever arrives until the peer closes or the time-out passes.
    Bytes ReadUntilClosed(std::chrono::milliseconds timeout);
    // True when the peer closes the socket within the time-out (what was sent before is read
    // and dropped).
    bool WaitClosed(std::chrono::milliseconds timeout);
    void Close();

  protected:
    int fd_ = -1;
    Bytes pending_;
    friend class RawClient;
};

// A raw-transport client: greeting, hello answer, then frames.
class RawClient : public SocketClient {
  public:
    using SocketClient::SocketClient;

    // Sends the greeting and reads the answer and the hello answer; false on any difference.
    bool Hello(std::uint32_t session = 0);
    std::uint16_t Id() const { return id_; }

    std::optional<HandFrame> ReadFrame(std::chrono::milliseconds timeout = 5s);
    // Reads frames until one with this channel and id, dropping the others.
    std::optional<HandFrame> ReadUntil(std::uint16_t channel, std::uint16_t id,
                                       std::chrono::milliseconds timeout = 5s);
    // Sends the join and reads the session information; the user id it was given.
    std::optional<std::string> Join(const std::string& session, const std::string& user,
                                    const std::string& role);

  private:
    std::uint16_t id_ = 0;
};

// An HTTP client: one request, one reply.
struct HttpReply {
    int status = 0;
    std::string head;
    Bytes body;
};
// Reads one reply from the client's socket.
std::optional<HttpReply> ReadHttpReply(SocketClient& client, std::chrono::milliseconds timeout);
// The head a proxy transport puts in front of a message.
std::string PostHead(std::uint16_t port, const std::string& path, std::size_t length);

}  // namespace testserver::test
