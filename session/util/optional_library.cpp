#include "session/util/optional_library.h"

#include <dlfcn.h>

#include <utility>

namespace netsession {

OptionalLibrary::OptionalLibrary(const std::string& name) {
    if (!name.empty()) handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

OptionalLibrary::~OptionalLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

OptionalLibrary::OptionalLibrary(OptionalLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

OptionalLibrary& OptionalLibrary::operator=(OptionalLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* OptionalLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

}  // namespace netsession
