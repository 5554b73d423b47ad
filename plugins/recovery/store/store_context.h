// What every operation of the recovery store works with: its folders, its one file layer, the
// registry, and the clock that gives backups their dates. The agent makes one and hands it to
// each request's objects; tests make their own with a fake file layer or a moved clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "plugins/recovery/store/registry_access.h"
#include "plugins/recovery/store/store_files.h"

namespace recovery {

struct StoreContext {
    // The install folder as given (may be empty: there is none).
    std::filesystem::path installFolder;
    // The recovery folder (an absolute path).
    std::filesystem::path recoveryFolder;
    StoreFiles* files = nullptr;
    RegistryAccess* registry = nullptr;
    // The current time in seconds since 1970 (UTC).
    std::function<std::int64_t()> now;
};

}  // namespace recovery
