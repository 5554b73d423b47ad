#include "launch/applaunch/java_vms.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/run_program.h"

namespace applaunch {
namespace {

constexpr const char* kCreateVm = "JNI_CreateJavaVM";
constexpr const char* kVmLibrary = "lib/server/libjvm.so";

// Loads the library for the test and unloads it again.
bool ExportsCreateVm(const std::filesystem::path& library) {
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return false;
    const bool found = ::dlsym(handle, kCreateVm) != nullptr;
    ::dlclose(handle);
    return found;
}

// The Java home of the java on PATH: the folder above the bin folder that holds it.
std::filesystem::path JavaHomeOnPath() {
    const std::filesystem::path java = platform::FindOnPath("java");
    if (java.empty()) return {};
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(java, ec);
    if (ec) return {};
    return real.parent_path().parent_path();
}

}  // namespace

int FindJvms() {
    if (::dlsym(RTLD_DEFAULT, kCreateVm) != nullptr) return kJavaVm;
    if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && home[0] == '/') {
        if (ExportsCreateVm(std::filesystem::path(home) / kVmLibrary)) return kJavaVm;
    }
    if (const std::filesystem::path home = JavaHomeOnPath(); !home.empty()) {
        if (ExportsCreateVm(home / kVmLibrary)) return kJavaVm;
    }
    return 0;
}

}  // namespace applaunch
