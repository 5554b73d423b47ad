// The file manager's drag payload as another process could hand it over: read, and what was
// read written again and read back to the same fields.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/filexfer/manager/model/drag_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = ftx::ReadDragPayload(std::span<const std::uint8_t>(data, size));
    if (!read) return 0;
    const auto again = ftx::BuildDragPayload(*read);
    if (!again) __builtin_trap();  // nothing read can hold a NUL or an empty path
    const auto reread = ftx::ReadDragPayload(*again);
    if (!reread || !(*reread == *read)) __builtin_trap();
    return 0;
}
