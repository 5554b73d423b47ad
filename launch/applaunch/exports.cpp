// The plain exports. A C++ exception never leaves the library: running out of memory is
// reported as such.
#include <new>

#include "launch/applaunch/applaunch.h"
#include "launch/applaunch/console_launch.h"
#include "launch/applaunch/control_command.h"
#include "launch/applaunch/install_info.h"
#include "launch/applaunch/java_vms.h"
#include "platform/errors.h"

// Each call goes straight to one function of the applaunch namespace and hands back its int.
// Pointers that become string views are checked for null first, because a string_view cannot be
// built from null. Running out of memory becomes the not-enough-memory error, except where the
// result is not an error code.
APPLAUNCH_API int InstallCheck() {
    try {
        return applaunch::CheckInstall();
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

APPLAUNCH_API int Version(unsigned char* buffer, std::uint32_t* size) {
    try {
        return applaunch::ReadVersion(buffer, size);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

APPLAUNCH_API int Jvms() {
    try {
        return applaunch::FindJvms();
    } catch (const std::bad_alloc&) {
        // The result names a VM and is no error code, so running out of memory reads as no VM.
        return 0;
    }
}

APPLAUNCH_API int Launch(const char* a1, const char* a2, const char* a3, const char* a4,
                         const char* a5, const char* a6, const char* a7) {
    const char* const texts[] = {a1, a2, a3, a4, a5, a6, a7};
    applaunch::LaunchTexts views;
    for (std::size_t i = 0; i < views.size(); ++i) {
        // All seven are checked before LaunchConsole runs; an empty text passes, a null one does
        // not.
        if (texts[i] == nullptr) return platform::kErrorInvalidParameter;
        views[i] = texts[i];
    }
    try {
        return applaunch::LaunchConsole(views);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

APPLAUNCH_API int Control(int /*number*/, const char* text) {
    if (text == nullptr) return platform::kErrorInvalidParameter;
    try {
        return applaunch::SendControlCommand(text);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}
