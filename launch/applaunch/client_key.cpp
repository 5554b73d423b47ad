#include "launch/applaunch/client_key.h"

#include "platform/errors.h"

namespace applaunch {
namespace {

constexpr ClientKey kCandidates[] = {
    {platform::RootKey::CurrentUser, "Software\\Halvern\\Tandelo32"},
    {platform::RootKey::LocalMachine, "Software\\Halvern\\Tandelo32"},
    {platform::RootKey::LocalMachine, "Software\\Quorvix\\Tandelo"},
};

}  // namespace

int FindClientKey(ClientKey& key) {
    int error = platform::kErrorFileNotFound;
    for (const ClientKey& candidate : kCandidates) {
        platform::RegValue version;
        error = platform::RegistryStore(candidate.root).GetValue(candidate.path, "Version", version);
        if (error == platform::kErrorSuccess && version.data.size() > kVersionMax) {
            error = platform::kErrorMoreData;
        }
        if (error == platform::kErrorSuccess) {
            key = candidate;
            return error;
        }
    }
    return error;
}

int ReadPathValue(const ClientKey& key, std::string_view name, std::string& text) {
    platform::RegValue value;
    const int rc = platform::RegistryStore(key.root).GetValue(key.path, name, value);
    if (rc != platform::kErrorSuccess) return rc;
    if (value.data.size() > kPathValueMax) return platform::kErrorMoreData;
    text = value.type == platform::RegType::String
               ? value.Text()
               : std::string(value.data.begin(), value.data.end());
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return platform::kErrorSuccess;
}

std::optional<std::uint32_t> ReadNumber(const ClientKey& key, std::string_view name) {
    platform::RegValue value;
    if (platform::RegistryStore(key.root).GetValue(key.path, name, value) != 0) return std::nullopt;
    return value.Number();
}

}  // namespace applaunch
