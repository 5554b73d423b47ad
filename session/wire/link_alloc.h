// Allocation for netsession's buffers. There is no private heap: the process heap serves,
// and a failed allocation is reported to the caller (null), never retried in a loop; the
// caller answers kErrorNotEnoughMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace netsession {

// size bytes, zero-filled when zero is set; null when the memory cannot be had. A size of
// 0 still gives a distinct block. Free with LinkFree.
inline void* LinkAlloc(std::size_t size, bool zero) noexcept {
    if (size > static_cast<std::size_t>(PTRDIFF_MAX)) return nullptr;
    if (size == 0) size = 1;
    return zero ? std::calloc(1, size) : std::malloc(size);
}

inline void LinkFree(void* block) noexcept {
    std::free(block);
}

}  // namespace netsession
