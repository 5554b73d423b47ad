// The batch of annotation strokes: records gather into one message of at most 512 bytes. A
// record that no longer fits sends the batch first; a record longer than 512 bytes on its own
// (a long text) goes out alone after it, so that the order stays and the buffer is never
// overrun. The viewer's batch timer flushes what is gathered.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plugins/screen/common/rc_messages.h"

namespace rcviewer {

class StrokeBatch {
  public:
    // Adds the record; answers the messages to queue now, in order (none while it fits).
    std::vector<std::vector<std::uint8_t>> Add(const rc::StrokeRecord& record);
    // The batch so far, when it is not empty; starts anew.
    std::optional<std::vector<std::uint8_t>> Flush();
    std::size_t Size() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace rcviewer
