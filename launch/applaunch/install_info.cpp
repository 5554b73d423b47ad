/*
 * Both functions first find the client key and return that search's error unchanged, then open a
 * store on the key's root to delete or read one value.
 */
#include "launch/applaunch/install_info.h"

#include <cstring>

#include "launch/applaunch/client_key.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace applaunch {

int CheckInstall() {
    ClientKey key;
    if (const int rc = FindClientKey(key); rc != platform::kErrorSuccess) return rc;
    // A second call finds nothing left to delete and gives 2.
    return platform::RegistryStore(key.root).DeleteValue(key.path, "Installed");
}

int ReadVersion(unsigned char* buffer, std::uint32_t* size) {
    if (size == nullptr && buffer != nullptr) return platform::kErrorInvalidParameter;
    ClientKey key;
    if (const int rc = FindClientKey(key); rc != platform::kErrorSuccess) return rc;
    platform::RegValue version;
    const int rc = platform::RegistryStore(key.root).GetValue(key.path, "Version", version);
    if (rc != platform::kErrorSuccess || size == nullptr) return rc;
    const auto stored = static_cast<std::uint32_t>(version.data.size());
    // Read before *size is overwritten: with room for 5 and 6 stored, the caller gets 6 back, the
    // more-data error and an untouched buffer.
    const std::uint32_t capacity = *size;
    *size = stored;
    if (buffer == nullptr) return platform::kErrorSuccess;
    if (stored > capacity) return platform::kErrorMoreData;
    if (stored > 0) std::memcpy(buffer, version.data.data(), stored);
    return platform::kErrorSuccess;
}

}  // namespace applaunch
