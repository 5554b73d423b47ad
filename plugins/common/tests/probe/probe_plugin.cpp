// The probe plug-in: a plug-in built on the frame that logs every call of its exports, with
// the calling thread's id and the arguments, to the file named by TANDELO_PROBE_LOG (one line
// per call, appended). It echoes every message it receives into its mailbox.
//
// Variants, chosen when it is built:
//   PROBE_NO_DISPATCH   no DispatchMsg export
//   PROBE_NO_GETDATA    no GetData export
//   PROBE_SLOW_INIT     Init takes TANDELO_PROBE_INIT_MS (2000) before it returns
//   PROBE_SLOW_START    the control object's start-up lasts until Stop, or at most
//                       TANDELO_PROBE_STARTUP_MS (60000): the plug-in does not become ready
//   PROBE_SELF_STOP     the plug-in stops itself TANDELO_PROBE_SELF_STOP_MS (200) after start
//   PROBE_JAVA_TWINS    the Java twins of class quorvix.nativecontrols.ProbeAppletDll
//   PROBE_NAMED         every line names the library's file (" lib=libx.so" after the tid),
//                       so that probes under several names can share one log
//   PROBE_RECORD=<n>    Init also logs the record that its fourth value points to, read as
//                       the plug-in of that kind reads it (plugin_blocks.h): 1 the screen-
//                       sharing host's parameters, 2 the viewer record, 3 the video host
//                       record, 4 a text (co-browsing address, client folder, user id)
// Every variant: TANDELO_PROBE_READY_WAIT_MS sets how long the exports wait for the ready state.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/window_messages.h"
#include "plugins/common/plugin_exports.h"
#ifdef PROBE_JAVA_TWINS
#include "plugins/common/java_twins.h"
#endif
#ifdef PROBE_RECORD
#include <cstring>
#include <span>

#include "plugins/common/plugin_blocks.h"
#endif

namespace {

// Posted to the probe's own window to make it stop itself, as a plug-in does when its
// window closes.
constexpr std::uint32_t kSelfStopMessage = platform::WM_USER + 0x6A;

std::uint32_t EnvMs(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return (end != nullptr && *end == '\0' && value <= 600000) ? static_cast<std::uint32_t>(value)
                                                               : fallback;
}

long ThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

void LogLine(const std::string& text) {
    const char* path = std::getenv("TANDELO_PROBE_LOG");
    if (path == nullptr || *path == '\0') return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = text + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

#ifdef PROBE_NAMED
// The file name of this library, so that probes of several names can share one log.
std::string LibraryName() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LogLine), &info) == 0 || info.dli_fname == nullptr)
        return "?";
    const std::string path = info.dli_fname;
    return path.substr(path.find_last_of('/') + 1);
}

std::string Call(const char* name) {
    static const std::string library = LibraryName();
    return std::string(name) + " tid=" + std::to_string(ThreadId()) + " lib=" + library;
}
#else
std::string Call(const char* name) {
    return std::string(name) + " tid=" + std::to_string(ThreadId());
}
#endif

std::string Hex(const void* data, std::int32_t length) {
    if (data == nullptr || length <= 0) return "";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    char digits[3];
    for (std::int32_t i = 0; i < length && i < 32; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", p[i]);
        out += digits;
    }
    return out;
}

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return text;
}

#ifdef PROBE_RECORD
constexpr int kRecordHostParams = 1;
constexpr int kRecordViewer = 2;
constexpr int kRecordVideoHost = 3;
constexpr int kRecordText = 4;
// The longest text logged from a text record.
constexpr std::size_t kRecordTextMax = 512;

std::string Words(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        if (!out.empty()) out += ',';
        out += std::to_string(static_cast<std::int32_t>(word));
    }
    return out;
}

// The record behind Init's fourth value, as "Record" line fields; "record=none" for null.
std::string RecordFields(std::intptr_t d) {
    if (d == 0) return " record=none";
    switch (PROBE_RECORD) {
        case kRecordHostParams: {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(d);
            const auto params = plugin::HostStartParams::Decode(
                std::span<const std::uint8_t>(bytes, plugin::HostStartParams::kSize));
            return " params=" + Words(std::span(bytes, plugin::HostStartParams::kSize)) +
                   " decoded=" + (params ? "1" : "0");
        }
        case kRecordViewer: {
            const auto* record = reinterpret_cast<const plugin::ViewerStartParams*>(d);
            const std::size_t length =
                strnlen(record->caption, plugin::kViewerCaptionFieldSize);
            return std::string(" self=") + (record->captionField == record->caption ? "1" : "0") +
                   " remote=" + std::to_string(record->remoteControl) +
                   " white=" + std::to_string(record->whiteBoard) +
                   " close=" + std::to_string(record->close) +
                   " docked=" + std::to_string(record->docked) +
                   " caption=" + std::string(record->caption, length);
        }
        case kRecordVideoHost: {
            const auto* record = reinterpret_cast<const plugin::VideoStartRecord*>(d);
            const std::size_t length = strnlen(record->caption, plugin::kVideoCaptionFieldSize);
            return " host=" + std::to_string(record->host) +
                   " caption=" + std::string(record->caption, length);
        }
        case kRecordText: {
            const char* text = reinterpret_cast<const char*>(d);
            return " text=" + std::string(text, strnlen(text, kRecordTextMax));
        }
        default:
            return " record=unknown";
    }
}
#endif

class ProbeControl : public plugin::ControlObject {
  public:
    ~ProbeControl() override { JoinTimer(); }

    void Startup() override {
        window_ = platform::CreateMessageWindow([](platform::WindowHandle, std::uint32_t message,
                                                   platform::WPARAM,
                                                   platform::LPARAM) -> platform::LRESULT {
            if (message == kSelfStopMessage) {
                LogLine(Call("SelfStop"));
                TandeloPluginFrame().Stop();
            }
            return 0;
        });
#ifdef PROBE_SLOW_START
        stop_.Wait(EnvMs("TANDELO_PROBE_STARTUP_MS", 60000));
#endif
#ifdef PROBE_SELF_STOP
        timer_ = std::thread([this, window = window_] {
            if (!stop_.Wait(EnvMs("TANDELO_PROBE_SELF_STOP_MS", 200)))
                platform::PostMessage(window, kSelfStopMessage, 0, 0);
        });
#endif
    }

    void Shutdown() override {
        JoinTimer();
        platform::DestroyWindow(window_);
    }

    void OnPeerMessage(std::string, std::vector<std::uint8_t> data) override {
        if (!data.empty()) Outbox().Put(std::move(data));
    }

    platform::WindowHandle MainWindow() override {
        return window_;
    }

    void OnStopRequested() override {
        stop_.Set();
    }

  private:
    void JoinTimer() {
        stop_.Set();
        if (timer_.joinable()) timer_.join();
    }

    platform::Event stop_{platform::ResetMode::Manual, false};
    platform::WindowHandle window_{};
    std::thread timer_;
};

class ProbeDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues&) override {
#ifdef PROBE_SLOW_INIT
        std::this_thread::sleep_for(
            std::chrono::milliseconds(EnvMs("TANDELO_PROBE_INIT_MS", 2000)));
#endif
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<ProbeControl>();
    }
    std::uint32_t ReadyWaitMs() const override {
        return EnvMs("TANDELO_PROBE_READY_WAIT_MS", plugin::kReadyWaitMs);
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(ProbeDefinition)

TANDELO_PLUGIN_API void Init(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
    LogLine(Call("Init") + " a=" + std::to_string(a) + " b=" + std::to_string(b) +
            " c=" + std::to_string(c) + " d=" + Pointer(reinterpret_cast<const void*>(d)));
#ifdef PROBE_RECORD
    LogLine(Call("Record") + RecordFields(d));
#endif
    TandeloPluginFrame().Init(plugin::InitValues{a, b, c, d});
}

TANDELO_PLUGIN_API void Start() {
    LogLine(Call("Start"));
    TandeloPluginFrame().Start();
    LogLine(Call("StartReturned"));
}

TANDELO_PLUGIN_API void Stop() {
    LogLine(Call("Stop"));
    TandeloPluginFrame().Stop();
}

TANDELO_PLUGIN_API std::int32_t SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) {
    const std::int32_t flagIn = flag != nullptr ? *flag : 0;
    const std::int32_t result = TandeloPluginFrame().SendMsg(buffer, capacity, flag);
    LogLine(Call("SendMsg") + " capacity=" + std::to_string(capacity) +
            " flag=" + std::to_string(flagIn) + " result=" + std::to_string(result));
    return result;
}

TANDELO_PLUGIN_API void ReceiveMsg(const char* sender, const void* data, std::int32_t length) {
    LogLine(Call("ReceiveMsg") + " sender=" + (sender != nullptr ? sender : "(null)") +
            " length=" + std::to_string(length) + " data=" + Hex(data, length));
    TandeloPluginFrame().ReceiveMsg(sender, data, length);
}

#ifndef PROBE_NO_DISPATCH
TANDELO_PLUGIN_API void DispatchMsg(std::int32_t kind, const void* data, std::int32_t length) {
    LogLine(Call("DispatchMsg") + " kind=" + std::to_string(kind) +
            " length=" + std::to_string(length) + " data=" + Hex(data, length));
    TandeloPluginFrame().DispatchMsg(kind, data, length);
}
#endif

#ifndef PROBE_NO_GETDATA
TANDELO_PLUGIN_API void* GetData(void* window) {
    void* result = platform::WindowHandleToPointer(
        TandeloPluginFrame().GetData(platform::WindowHandleFromPointer(window)));
    LogLine(Call("GetData") + " window=" + Pointer(window) + " result=" + Pointer(result));
    return result;
}
#endif

TANDELO_EXPORT_RNI_VERSION()

#ifdef PROBE_JAVA_TWINS
TANDELO_JAVA_TWINS(ProbeAppletDll)
TANDELO_JAVA_TWIN_INITIALIZE(ProbeAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(ProbeAppletDll)
TANDELO_JAVA_TWIN_SHUTDOWN(ProbeAppletDll)
#endif
