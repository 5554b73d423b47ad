// Arbitrary mouse and key chains through the input reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/screen/common/rc_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool wrongType = false;
    const auto records = rc::ReadInput(std::span<const std::uint8_t>(data, size), &wrongType);
    if (records.size() > size / rc::kKeyRecordSize) std::abort();
    return 0;
}
