// The Java native-method twins for the applet's class quorvix.utilities.applaunchDll. Every
// array is borrowed for the call and released with mode 0; a text ends at its first NUL or at
// its array's end, whichever comes first, and a missing array gives 87.
#include <jni.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "launch/applaunch/console_launch.h"
#include "launch/applaunch/control_command.h"
#include "launch/applaunch/install_info.h"
#include "launch/applaunch/java_vms.h"
#include "platform/errors.h"
#include "plugins/common/java_arrays.h"

namespace {

using plugin::java::Bytes;
using plugin::java::Ints;

// The text of a byte array: up to its first NUL, else all of it.
std::string_view TextOf(const Bytes& bytes) {
    const char* data = reinterpret_cast<const char*>(bytes.Data());
    const auto length = static_cast<std::size_t>(std::max<jsize>(bytes.Length(), 0));
    const void* nul = std::memchr(data, 0, length);
    return {data, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data)
                                 : length};
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_quorvix_utilities_applaunchDll_InstallCheck(JNIEnv*, jobject) {
    try {
        return applaunch::CheckInstall();
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

// The size is the smaller of the int array's first element and the byte array's length, so
// nothing is written beyond the byte array whatever the int array says.
JNIEXPORT jint JNICALL Java_quorvix_utilities_applaunchDll_Version(JNIEnv* env, jobject,
                                                                  jbyteArray buffer,
                                                                  jintArray size) {
    if (buffer == nullptr || size == nullptr) return platform::kErrorInvalidParameter;
    try {
        Ints sizeInts(env, size);
        Bytes bufferBytes(env, buffer);
        if (!sizeInts.Ok() || !bufferBytes.Ok()) return platform::kErrorNotEnoughMemory;
        if (sizeInts.Length() < 1) return platform::kErrorInvalidParameter;
        const jint stated = std::max<jint>(sizeInts.Data()[0], 0);
        auto capacity = static_cast<std::uint32_t>(std::min<jint>(stated, bufferBytes.Length()));
        const int rc = applaunch::ReadVersion(reinterpret_cast<unsigned char*>(bufferBytes.Data()),
                                              &capacity);
        sizeInts.Data()[0] = static_cast<jint>(capacity);
        return rc;
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

JNIEXPORT jint JNICALL Java_quorvix_utilities_applaunchDll_Jvms(JNIEnv*, jobject) {
    try {
        return applaunch::FindJvms();
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

JNIEXPORT jint JNICALL Java_quorvix_utilities_applaunchDll_Launch(
    JNIEnv* env, jobject, jbyteArray a1, jbyteArray a2, jbyteArray a3, jbyteArray a4,
    jbyteArray a5, jbyteArray a6, jbyteArray a7) {
    const jbyteArray arrays[] = {a1, a2, a3, a4, a5, a6, a7};
    for (const jbyteArray array : arrays) {
        if (array == nullptr) return platform::kErrorInvalidParameter;
    }
    try {
        // Destroyed last to first: the arrays are released in reverse order.
        std::array<std::optional<Bytes>, std::size(arrays)> borrowed;
        applaunch::LaunchTexts texts;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            borrowed[i].emplace(env, arrays[i]);
            if (!borrowed[i]->Ok()) return platform::kErrorNotEnoughMemory;
            texts[i] = TextOf(*borrowed[i]);
        }
        return applaunch::LaunchConsole(texts);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

JNIEXPORT jint JNICALL Java_quorvix_utilities_applaunchDll_Control(JNIEnv* env, jobject,
                                                                  jint /*number*/,
                                                                  jbyteArray text) {
    if (text == nullptr) return platform::kErrorInvalidParameter;
    try {
        Bytes bytes(env, text);
        if (!bytes.Ok()) return platform::kErrorNotEnoughMemory;
        return applaunch::SendControlCommand(TextOf(bytes));
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

}  // extern "C"
