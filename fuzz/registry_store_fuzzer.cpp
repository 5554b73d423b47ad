// The registry store's file form: a damaged file is refused, a good one survives a round trip.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::RegistryTree tree;
    if (tree.Parse(std::span<const std::uint8_t>(data, size)) != 0) return 0;
    const auto bytes = tree.Serialize();
    platform::RegistryTree again;
    if (again.Parse(bytes) != 0 || again.Serialize() != bytes) std::abort();
    return 0;
}
