// The batch of mouse records: records are gathered into one message of at most 512 bytes,
// which goes out when the next record would not fit, or when the batch timer flushes it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plugins/screen/common/rc_messages.h"

namespace rcviewer {

inline constexpr std::size_t kBatchBytes = 512;
inline constexpr int kBatchTimerMs = 180;

class InputBatch {
  public:
    // Adds the record; answers the batch to send when it is now full (the bytes in it plus
    // one more record would pass 512), and starts anew.
    std::optional<std::vector<std::uint8_t>> Add(const rc::MouseRecord& record);
    // The batch so far, when it is not empty; starts anew.
    std::optional<std::vector<std::uint8_t>> Flush();
    void Clear() { bytes_.clear(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace rcviewer
