// A LinkStream over a byte buffer, for the fuzz targets: the input plays the peer.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/errors.h"
#include "session/wire/link_message.h"
#include "session/wire/link_stream.h"

namespace fuzzing {

class MemoryStream : public netsession::LinkStream {
  public:
    explicit MemoryStream(std::span<const std::uint8_t> data) : data_(data) {}

    netsession::IoResult Send(std::span<const std::uint8_t> data) override {
        return {data.size(), 0};  // requests go nowhere
    }
    void Shutdown() override { data_ = {}; }

  protected:
    netsession::IoResult ReceiveSome(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), data_.size());
        if (n != 0) std::memcpy(buffer.data(), data_.data(), n);
        data_ = data_.subspan(n);
        return {n, 0};
    }
    int WaitReadableSome(std::uint32_t) override { return platform::kErrorSuccess; }

  private:
    std::span<const std::uint8_t> data_;
};

// Routes every message to a reader that touches what a hook would read, then releases it.
void ReadEverything(const _CLINK* message);

}  // namespace fuzzing
