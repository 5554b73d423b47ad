// The byte stream a link message travels over (LinkStream), with a socket implementation.
// SendLinkMessage and ReceiveLinkMessage run over it; the transports create the streams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace netsession {

// The outcome of one send or receive call: bytes moved, or an error (a Winsock code). A
// receive with no error and no bytes means the peer closed the stream.
struct IoResult {
    std::size_t bytes = 0;
    int error = 0;
};

class LinkStream {
  public:
    LinkStream() = default;
    virtual ~LinkStream() = default;
    LinkStream(const LinkStream&) = delete;
    LinkStream& operator=(const LinkStream&) = delete;

    // One send call: some or all of data.
    virtual IoResult Send(std::span<const std::uint8_t> data) = 0;

    // Bytes handed back with Unread or read ahead first, else one receive call. A short
    // request reads ahead up to kReadAhead bytes, so that a header and a small body that
    // arrived together take one call.
    IoResult Receive(std::span<std::uint8_t> buffer);

    // 0 when data can be read within timeoutMs (platform::kInfinite: no limit), kWaitTimeout
    // (258), or an error.
    int WaitReadable(std::uint32_t timeoutMs);

    // Puts bytes back in front of what Receive gives next (a reader that looked ahead).
    void Unread(std::span<const std::uint8_t> bytes);

    // Ends calls blocked in another thread; later calls fail. Safe from any thread.
    virtual void Shutdown() = 0;

  protected:
    virtual IoResult ReceiveSome(std::span<std::uint8_t> buffer) = 0;
    virtual int WaitReadableSome(std::uint32_t timeoutMs) = 0;

  private:
    static constexpr std::size_t kReadAhead = 4096;

    IoResult TakePending(std::span<std::uint8_t> buffer);

    std::vector<std::uint8_t> pending_;  // unread bytes, in order, in [pendingAt_, pendingEnd_)
    std::size_t pendingAt_ = 0;
    std::size_t pendingEnd_ = 0;
};

// Sends every byte, call after call: 0; kErrorConnectionClosed (1226) when a call sends
// nothing; or the socket error.
int SendAll(LinkStream& stream, std::span<const std::uint8_t> data);

// Reads exactly buffer.size() bytes: 0; kErrorConnectionClosed when the stream ended before
// the first byte; kErrorBadLength (24) when it ended part-way; or the socket error.
int ReadExact(LinkStream& stream, std::span<std::uint8_t> buffer);

// A connected stream socket. Blocking and non-blocking descriptors both work: a call that
// would block waits for the socket (and ends when Shutdown is called).
class SocketLinkStream : public LinkStream {
  public:
    // Takes ownership of fd and closes it when destroyed.
    explicit SocketLinkStream(int fd);
    ~SocketLinkStream() override;

    int Fd() const { return fd_; }
    // Makes the descriptor blocking (a connected socket): a receive then waits in the one
    // receive call instead of a readiness wait followed by a read. Shutdown still ends it.
    // False when the descriptor's flags cannot be changed.
    bool MakeBlocking();

    IoResult Send(std::span<const std::uint8_t> data) override;
    void Shutdown() override;

  protected:
    IoResult ReceiveSome(std::span<std::uint8_t> buffer) override;
    int WaitReadableSome(std::uint32_t timeoutMs) override;

  private:
    // Waits until the socket is ready for events, in short slices so that Shutdown ends it.
    int WaitFor(short events, std::uint32_t timeoutMs);

    int fd_;
    bool blocking_;
    std::atomic<bool> shutdown_{false};
    // Non-blocking descriptors: the last receive call left nothing behind, so the next one
    // waits for data first rather than asking the socket for what is most likely not there.
    bool drained_ = false;
};

}  // namespace netsession
