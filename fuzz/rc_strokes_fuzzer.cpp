// Arbitrary stroke chains through the stroke reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/screen/common/rc_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& stroke : rc::ReadStrokes(std::span<const std::uint8_t>(data, size))) {
        // Both bounds are strict: a text of kStrokeTextMax characters or a face name of
        // kFaceNameSize already aborts, so one less is the longest accepted.
        if (stroke.text.size() >= static_cast<std::size_t>(rc::kStrokeTextMax) ||
            stroke.font.faceName.size() >= rc::kFaceNameSize)
            std::abort();
    }
    return 0;
}
