#include "plugins/common/java_twins.h"

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/common/java_arrays.h"

namespace plugin::java {
namespace {

// A length argument held to what the array really has.
std::int32_t ClampLength(jint length, jsize arrayLength) {
    return std::clamp<std::int32_t>(length, 0, arrayLength);
}

}  // namespace

void Init(InitFn init, jint a, jint b, jint c) noexcept {
    init(a, b, c, 0);
}

void Initialize(JNIEnv* env, InitFn init, jint a, jint b, jint c, jbyteArray data) noexcept {
    try {
        Bytes bytes(env, data);
        if (!bytes.Ok()) return;
        std::vector<char> copy(bytes.Data(), bytes.Data() + bytes.Length());
        copy.push_back('\0');
        init(a, b, c, reinterpret_cast<std::intptr_t>(copy.data()));
    } catch (...) {
        // no memory for the copy: the call does nothing
    }
}

void ReceiveNodeMsg(JNIEnv* env, ReceiveMsgFn receive, jbyteArray node, jbyteArray data,
                    jint length) noexcept {
    try {
        Bytes nodeBytes(env, node);
        Bytes dataBytes(env, data);  // released first, then the node
        if (!nodeBytes.Ok() || !dataBytes.Ok()) return;
        const std::string sender(reinterpret_cast<const char*>(nodeBytes.Data()),
                                 static_cast<std::size_t>(nodeBytes.Length()));
        receive(sender.c_str(), dataBytes.Data(), ClampLength(length, dataBytes.Length()));
    } catch (...) {
    }
}

void ReceiveMsg(JNIEnv* env, ReceiveMsgFn receive, jbyteArray data, jint length) noexcept {
    Bytes dataBytes(env, data);
    if (!dataBytes.Ok()) return;
    receive(nullptr, dataBytes.Data(), ClampLength(length, dataBytes.Length()));
}

jint SendMsgProc(JNIEnv* env, SendMsgFn send, jbyteArray buffer, jintArray flag) noexcept {
    Ints flagInts(env, flag);
    Bytes bufferBytes(env, buffer);  // released first, then the flag
    if (!bufferBytes.Ok() || !flagInts.Ok() || flagInts.Length() < 1) return 0;
    return send(reinterpret_cast<char*>(bufferBytes.Data()), bufferBytes.Length(), flagInts.Data());
}

void DispatchMsg(JNIEnv* env, DispatchMsgFn dispatch, jint kind, jbyteArray data,
                 jint length) noexcept {
    Bytes dataBytes(env, data);
    if (!dataBytes.Ok()) return;
    dispatch(kind, dataBytes.Data(), ClampLength(length, dataBytes.Length()));
}

}  // namespace plugin::java
