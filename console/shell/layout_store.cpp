/*
 * Saves and loads command-bar layouts as binary registry values for the current user, with one key
 * per section under the application profile. The bytes are stored and returned as they are,
 * without checking their content.
 */
#include "console/shell/layout_store.h"

#include <span>

#include "console/shell/client_registry.h"
#include "platform/registry.h"

namespace console {
namespace {

std::string SectionKey(const char* section) {
    return std::string(kApplicationProfileKey) + "\\" + section;
}

}  // namespace

void SaveCommandBarLayout(const char* section, const QByteArray& state) {
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    store.SetBinary(SectionKey(section), kLayoutValue,
                    std::span(reinterpret_cast<const std::uint8_t*>(state.constData()),
                              static_cast<std::size_t>(state.size())));
}

QByteArray LoadCommandBarLayout(const char* section) {
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    platform::RegValue value;
    // A missing value and one of another type both give an empty array, so a caller cannot tell
    // them apart from a saved empty layout.
    if (store.GetValue(SectionKey(section), kLayoutValue, value) != 0 ||
        value.type != platform::RegType::Binary) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(value.data.data()),
                      static_cast<qsizetype>(value.data.size()));
}

std::string InitialServerFromRegistry() { return ReadClientRootValues().initialServer; }

}  // namespace console
