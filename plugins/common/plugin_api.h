// The exported interface of a feature plug-in, as the loader binds it with dlsym: the export
// names and the C signatures behind them. Shared by the plug-in frame (which defines the
// exports) and by whoever loads a plug-in.
//
// Values that held pointers in the 32-bit original are pointer-sized here: the four Init
// values, the data pointers, and the window that GetData takes and answers. Integers that
// were plain 32-bit values stay 32-bit.
#pragma once

#include <cstdint>

namespace plugin {

// Export names, as found with dlsym.
inline constexpr const char* kInitExport = "Init";
inline constexpr const char* kStartExport = "Start";
inline constexpr const char* kStopExport = "Stop";
inline constexpr const char* kSendMsgExport = "SendMsg";
inline constexpr const char* kReceiveMsgExport = "ReceiveMsg";
inline constexpr const char* kDispatchMsgExport = "DispatchMsg";
inline constexpr const char* kGetDataExport = "GetData";                     // optional
inline constexpr const char* kRniVersionExport = "RNIGetCompatibleVersion";  // for a Java host

// What RNIGetCompatibleVersion answers.
inline constexpr std::int32_t kRniCompatibleVersion = 0x20000;

// The largest message a plug-in hands over: SendMsg never answers more, neither as a count
// copied nor as the size a size query asks for. 16 MiB less 4 KiB, so that a message with
// the wire header and a sender block still fits the wire's 24-bit length field.
inline constexpr std::int32_t kMaxMessageSize = 16 * 1024 * 1024 - 4096;

extern "C" {
// Init(a, b, c, d): four values; d is often a pointer to a further record.
using InitFn = void (*)(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d);
// Start(): returns when the plug-in has stopped.
using StartFn = void (*)();
using StopFn = void (*)();
// SendMsg(buffer, capacity, flag): the bytes handed over; the size needed when the message
// is larger than capacity and *flag is 0 (nothing is copied); 0 when the plug-in stops.
// *flag is read afresh on every call; see Mailbox::Take for what is written back.
using SendMsgFn = std::int32_t (*)(char* buffer, std::int32_t capacity, std::int32_t* flag);
// ReceiveMsg(sender, data, length): sender is NUL-terminated text or null; nothing of either
// buffer is kept after the call.
using ReceiveMsgFn = void (*)(const char* sender, const void* data, std::int32_t length);
using DispatchMsgFn = void (*)(std::int32_t kind, const void* data, std::int32_t length);
// GetData(window): window and result are platform::WindowHandle values carried as pointers
// (platform::WindowHandleToPointer).
using GetDataFn = void* (*)(void* window);
using RniVersionFn = std::int32_t (*)();
}

}  // namespace plugin
