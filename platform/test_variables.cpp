#include "platform/test_variables.h"

#include <cstdlib>

namespace platform {

const char* TestVariable(const char* name) {
    const char* test = std::getenv(kTestVariable);
    if (test == nullptr || test[0] == '\0') return nullptr;
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace platform
