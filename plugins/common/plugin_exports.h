// The common exports of a plug-in library, defined by macros in one source file of the
// plug-in. The plug-in names its definition once:
//
//     TANDELO_PLUGIN_FRAME(MyDefinition)      // the library's one Frame
//     TANDELO_EXPORT_FRAME_CORE()             // Init Start Stop SendMsg ReceiveMsg DispatchMsg
//     TANDELO_EXPORT_GETDATA()                // optional
//     TANDELO_EXPORT_RNI_VERSION()            // for a Java host
//
// The exports have C linkage and default visibility; everything else of a plug-in (and of
// this frame, built with hidden visibility) stays inside its library, so each library has
// its own frame and trace state. A plug-in may also write an export by hand and forward to
// TandeloPluginFrame().
#pragma once

#include <cstdint>

#include "platform/window_messages.h"
#include "plugins/common/frame.h"
#include "plugins/common/plugin_api.h"

#define TANDELO_PLUGIN_API extern "C" __attribute__((visibility("default")))

// The library's frame; defined by TANDELO_PLUGIN_FRAME.
plugin::Frame& TandeloPluginFrame();

#define TANDELO_PLUGIN_FRAME(DefinitionType)                  \
    plugin::Frame& TandeloPluginFrame() {                     \
        static DefinitionType tandeloDefinition;              \
        static plugin::Frame tandeloFrame(tandeloDefinition); \
        return tandeloFrame;                                  \
    }

#define TANDELO_EXPORT_INIT()                                                       \
    TANDELO_PLUGIN_API void Init(std::intptr_t a, std::intptr_t b, std::intptr_t c, \
                                 std::intptr_t d) {                                 \
        TandeloPluginFrame().Init(plugin::InitValues{a, b, c, d});                  \
    }

#define TANDELO_EXPORT_START()        \
    TANDELO_PLUGIN_API void Start() { \
        TandeloPluginFrame().Start(); \
    }

#define TANDELO_EXPORT_STOP()        \
    TANDELO_PLUGIN_API void Stop() { \
        TandeloPluginFrame().Stop(); \
    }

#define TANDELO_EXPORT_SENDMSG()                                                 \
    TANDELO_PLUGIN_API std::int32_t SendMsg(char* buffer, std::int32_t capacity, \
                                            std::int32_t* flag) {                \
        return TandeloPluginFrame().SendMsg(buffer, capacity, flag);             \
    }

#define TANDELO_EXPORT_RECEIVEMSG()                                          \
    TANDELO_PLUGIN_API void ReceiveMsg(const char* sender, const void* data, \
                                       std::int32_t length) {                \
        TandeloPluginFrame().ReceiveMsg(sender, data, length);               \
    }

#define TANDELO_EXPORT_DISPATCHMSG()                                         \
    TANDELO_PLUGIN_API void DispatchMsg(std::int32_t kind, const void* data, \
                                        std::int32_t length) {               \
        TandeloPluginFrame().DispatchMsg(kind, data, length);                \
    }

#define TANDELO_EXPORT_GETDATA()                                                      \
    TANDELO_PLUGIN_API void* GetData(void* window) {                                  \
        return platform::WindowHandleToPointer(                                       \
            TandeloPluginFrame().GetData(platform::WindowHandleFromPointer(window))); \
    }

#define TANDELO_EXPORT_RNI_VERSION()                            \
    TANDELO_PLUGIN_API std::int32_t RNIGetCompatibleVersion() { \
        return plugin::kRniCompatibleVersion;                   \
    }

#define TANDELO_EXPORT_FRAME_CORE() \
    TANDELO_EXPORT_INIT()           \
    TANDELO_EXPORT_START()          \
    TANDELO_EXPORT_STOP()           \
    TANDELO_EXPORT_SENDMSG()        \
    TANDELO_EXPORT_RECEIVEMSG()     \
    TANDELO_EXPORT_DISPATCHMSG()
