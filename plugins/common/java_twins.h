// The Java native-method twins of the plug-in exports, through which a Java host drives a
// plug-in. Each twin takes the JNI environment and the class (or object) first, borrows the
// Java arrays for the call and forwards to the plain export.
//
// Unlike a bare pass-through, the twins refuse null arrays (the call does nothing, SendMsgProc
// answers 0), clamp a length argument to 0..the array's length, and hand the node bytes on as
// NUL-terminated text.
//
// A plug-in defines the twins it offers, in one source file, under its class name in the
// package quorvix.nativecontrols:
//
//     TANDELO_JAVA_TWINS(FTHostAppletDll)     // Init Start Stop ReceiveNodeMsg SendMsgProc
//                                             // DispatchMsg
//     TANDELO_JAVA_TWIN_INITIALIZE(...)  TANDELO_JAVA_TWIN_RECEIVEMSG(...)
//     TANDELO_JAVA_TWIN_SHUTDOWN(...)
//
// The macros call the library's plain exports by name (Init, Start, Stop, ReceiveMsg,
// SendMsg, DispatchMsg), which must be defined in the same library.
#pragma once

#include <jni.h>

#include <cstdint>

#include "plugins/common/plugin_api.h"

namespace plugin::java {

// Init(a, b, c, 0).
void Init(InitFn init, jint a, jint b, jint c) noexcept;
// Init(a, b, c, pointer to a copy of the array's bytes with a NUL after them), valid during
// the call only.
void Initialize(JNIEnv* env, InitFn init, jint a, jint b, jint c, jbyteArray data) noexcept;
// ReceiveMsg(node bytes as text, data, length).
void ReceiveNodeMsg(JNIEnv* env, ReceiveMsgFn receive, jbyteArray node, jbyteArray data,
                    jint length) noexcept;
// ReceiveMsg(null, data, length).
void ReceiveMsg(JNIEnv* env, ReceiveMsgFn receive, jbyteArray data, jint length) noexcept;
// SendMsg(buffer, the buffer's length, flag[0]); the bytes copied and the flag go back into
// the arrays. 0 for a null or empty array.
jint SendMsgProc(JNIEnv* env, SendMsgFn send, jbyteArray buffer, jintArray flag) noexcept;
// DispatchMsg(kind, data, length).
void DispatchMsg(JNIEnv* env, DispatchMsgFn dispatch, jint kind, jbyteArray data,
                 jint length) noexcept;

}  // namespace plugin::java

#define TANDELO_JAVA_TWIN(Class, Method) Java_quorvix_nativecontrols_##Class##_##Method

#define TANDELO_JAVA_TWIN_INIT(Class)                                                          \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, Init)(JNIEnv*, jobject, jint a, \
                                                                     jint b, jint c) {         \
        plugin::java::Init(&::Init, a, b, c);                                                  \
    }

#define TANDELO_JAVA_TWIN_INITIALIZE(Class)                                 \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, Initialize)( \
        JNIEnv * env, jobject, jint a, jint b, jint c, jbyteArray data) {   \
        plugin::java::Initialize(env, &::Init, a, b, c, data);              \
    }

#define TANDELO_JAVA_TWIN_START(Class)                                                    \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, Start)(JNIEnv*, jobject) { \
        ::Start();                                                                        \
    }

#define TANDELO_JAVA_TWIN_STOP(Class)                                                    \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, Stop)(JNIEnv*, jobject) { \
        ::Stop();                                                                        \
    }

#define TANDELO_JAVA_TWIN_SHUTDOWN(Class)                                                    \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, Shutdown)(JNIEnv*, jobject) { \
        ::Stop();                                                                            \
    }

#define TANDELO_JAVA_TWIN_RECEIVENODEMSG(Class)                                 \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, ReceiveNodeMsg)( \
        JNIEnv * env, jobject, jbyteArray node, jbyteArray data, jint length) { \
        plugin::java::ReceiveNodeMsg(env, &::ReceiveMsg, node, data, length);   \
    }

#define TANDELO_JAVA_TWIN_RECEIVEMSG(Class)                                 \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, ReceiveMsg)( \
        JNIEnv * env, jobject, jbyteArray data, jint length) {              \
        plugin::java::ReceiveMsg(env, &::ReceiveMsg, data, length);         \
    }

#define TANDELO_JAVA_TWIN_SENDMSGPROC(Class)                                 \
    extern "C" JNIEXPORT jint JNICALL TANDELO_JAVA_TWIN(Class, SendMsgProc)( \
        JNIEnv * env, jobject, jbyteArray buffer, jintArray flag) {          \
        return plugin::java::SendMsgProc(env, &::SendMsg, buffer, flag);     \
    }

#define TANDELO_JAVA_TWIN_DISPATCHMSG(Class)                                 \
    extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(Class, DispatchMsg)( \
        JNIEnv * env, jobject, jint kind, jbyteArray data, jint length) {    \
        plugin::java::DispatchMsg(env, &::DispatchMsg, kind, data, length);  \
    }

#define TANDELO_JAVA_TWINS(Class)           \
    TANDELO_JAVA_TWIN_INIT(Class)           \
    TANDELO_JAVA_TWIN_START(Class)          \
    TANDELO_JAVA_TWIN_STOP(Class)           \
    TANDELO_JAVA_TWIN_RECEIVENODEMSG(Class) \
    TANDELO_JAVA_TWIN_SENDMSGPROC(Class)    \
    TANDELO_JAVA_TWIN_DISPATCHMSG(Class)
