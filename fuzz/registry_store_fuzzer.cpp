// The registry store's file form, which is also the form of a saved subtree (a hive): a
// damaged file is refused, a good one survives a round trip, and a hive put below a key comes
// back out of it unchanged.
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

    platform::RegistryTree store;
    store.SetValue("Other", "Kept", platform::RegValue::FromString("x"));
    store.ReplaceSubtree("Software\\Key", tree);
    if (store.Subtree("Software\\Key").Serialize() != bytes) std::abort();
    if (store.FindValue("Other", "Kept") == nullptr) std::abort();
    return 0;
}
