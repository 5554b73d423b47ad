// The export probe: a plug-in for the recording-export slot that reads the export feed as the
// export plug-in does. ReceiveMsg's sender argument is the feed's record header (kind,
// channel, 64-bit time, user id); every record is logged to $TANDELO_PROBE_LOG as
//   Feed kind=<k> channel=<c> time=<ms> sender=<id> length=<n>
// At the end of pass 1 (kind 2) it answers with the byte in $TANDELO_PROBE_EXPORT_REPLY
// (default 1: export); at the end of the export (kind 3) with 2 (done).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/common/plugin_exports.h"

namespace {

void LogLine(const std::string& text) {
    const char* path = std::getenv("TANDELO_PROBE_LOG");
    if (path == nullptr || *path == '\0') return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = text + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::uint8_t ConfiguredReply() {
    const char* text = std::getenv("TANDELO_PROBE_EXPORT_REPLY");
    if (text == nullptr || *text == '\0') return 1;
    return static_cast<std::uint8_t>(std::strtoul(text, nullptr, 10) & 0xFF);
}

// Answers go out through the frame's mailbox: the control object sends what it is handed.
class ExportControl : public plugin::ControlObject {
  public:
    void OnPeerMessage(std::string, std::vector<std::uint8_t> data) override {
        if (!data.empty()) Outbox().Put(std::move(data));
    }
};

class ExportDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<ExportControl>();
    }
};

void Reply(std::uint8_t byte) {
    LogLine("Reply byte=" + std::to_string(byte));
    TandeloPluginFrame().ReceiveMsg("export", &byte, 1);
}

}  // namespace

TANDELO_PLUGIN_FRAME(ExportDefinition)

TANDELO_PLUGIN_API void Init(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
    TandeloPluginFrame().Init(plugin::InitValues{a, b, c, d});
}

TANDELO_PLUGIN_API void Start() {
    LogLine("Start");
    TandeloPluginFrame().Start();
    LogLine("StartReturned");
}

TANDELO_PLUGIN_API void Stop() {
    LogLine("Stop");
    TandeloPluginFrame().Stop();
}

TANDELO_PLUGIN_API std::int32_t SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) {
    return TandeloPluginFrame().SendMsg(buffer, capacity, flag);
}

TANDELO_PLUGIN_API void ReceiveMsg(const char* sender, const void* data, std::int32_t length) {
    // The record header: kind, channel, 8-byte little-endian time, user id with its NUL.
    if (sender == nullptr) return;
    const auto* header = reinterpret_cast<const std::uint8_t*>(sender);
    std::uint64_t time = 0;
    for (int i = 0; i < 8; ++i) time |= std::uint64_t{header[2 + i]} << (8 * i);
    const char* user = sender + 10;
    LogLine("Feed kind=" + std::to_string(header[0]) + " channel=" + std::to_string(header[1]) +
            " time=" + std::to_string(time) + " sender=" + user +
            " length=" + std::to_string(length));
    (void)data;
    if (header[0] == 2) Reply(ConfiguredReply());
    if (header[0] == 3) Reply(2);
}

TANDELO_PLUGIN_API void DispatchMsg(std::int32_t kind, const void* data, std::int32_t length) {
    TandeloPluginFrame().DispatchMsg(kind, data, length);
}

TANDELO_EXPORT_RNI_VERSION()
