#include "session/util/registry_values.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace netsession {

int getRegValue(platform::RootKey root, std::string_view keyPath, std::string_view valueName,
                char* buffer, std::uint32_t* size, bool numberAsText) {
    if (size == nullptr && buffer != nullptr) return platform::kErrorInvalidParameter;
    platform::RegValue value;
    const int rc = platform::RegistryStore(root).GetValue(keyPath, valueName, value);
    if (rc != platform::kErrorSuccess || size == nullptr) return rc;

    const auto stored = static_cast<std::uint32_t>(value.data.size());
    const std::uint32_t capacity = *size;
    *size = stored;
    if (buffer == nullptr) return platform::kErrorSuccess;

    std::string text;
    std::uint32_t needed = stored;
    if (numberAsText && value.type == platform::RegType::Number) {
        text = std::to_string(value.Number().value_or(0));
        needed = std::max<std::uint32_t>(needed, static_cast<std::uint32_t>(text.size() + 1));
    } else if (value.type == platform::RegType::String &&
               std::find(value.data.begin(), value.data.end(), 0) == value.data.end()) {
        needed = stored + 1;  // room for the NUL the stored string lacks
    }
    if (needed > capacity) {
        *size = needed;
        return platform::kErrorMoreData;
    }

    if (!text.empty()) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    } else {
        if (stored > 0) std::memcpy(buffer, value.data.data(), stored);
        if (needed > stored) buffer[stored] = '\0';
    }
    return platform::kErrorSuccess;
}

int SetRegNumber(platform::RootKey root, std::string_view keyPath, std::string_view valueName,
                 std::uint32_t value) {
    return platform::RegistryStore(root).SetNumber(keyPath, valueName, value);
}

}  // namespace netsession
