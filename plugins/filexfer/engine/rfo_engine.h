// The remote-file-operations engine: one instance per session. A request for the other
// computer is built into a record, framed and queued for the caller's pump; a request for
// this computer is executed at once and its replies are queued for the user interface. The
// same engine, on the answering side, executes received requests and sends the replies.
//
// The instance is shared: the slot holds one reference and every worker (drives, listing,
// folder removal) another, so RfoEnd waits for the workers within a bound and the instance
// lives until its last worker has ended. Each instance keeps its own current folder per
// drive; the process's current folder is never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/window_messages.h"
#include "plugins/filexfer/engine/file_ops.h"
#include "plugins/filexfer/engine/records.h"
#include "plugins/filexfer/engine/rfo_record.h"

namespace ftx {

class RfoInstance;
using RfoSlot = std::shared_ptr<RfoInstance>;

struct RfoParams {
    bool initiator = true;
    EngineLinkValues link;
    // Released once per queued frame (the pump's) and once per queued reply (the reader's).
    std::shared_ptr<platform::Semaphore> dataAvailable;
    std::shared_ptr<platform::Semaphore> receive;
    platform::WindowHandle notifyWindow{};
    std::uint32_t notifyMessage = 0;
    bool oldMode = false;
    std::shared_ptr<FileOps> files;  // the local file system when null
};

// How long RfoEnd waits for the workers to notice the end event.
inline constexpr std::uint32_t kRfoEndWaitMs = 30000;

int RfoBegin(RfoSlot& slot, const RfoParams& params);
int RfoEnd(RfoSlot& slot);
// Takes up to `count` queued frames (whole module messages with the module header's room).
int RfoGetDataList(const RfoSlot& slot, std::vector<std::vector<std::uint8_t>>& frames,
                   std::size_t count, platform::Event* stop);
int RfoPutDataList(const RfoSlot& slot, std::vector<std::vector<std::uint8_t>> messages,
                   const std::string& sender);
// The oldest reply, or null.
int RfoGetMsg(const RfoSlot& slot, std::unique_ptr<RfoRecord>& out);

int RfoGetSysInfo(const RfoSlot& slot, bool local);
int RfoGetDrives(const RfoSlot& slot, const std::string& skip, const std::string& path,
                 std::uint32_t value, bool local);
int RfoFindFiles(const RfoSlot& slot, const std::string& path, std::uint32_t folderDepth,
                 std::uint32_t fileDepth, std::uint32_t mode, std::uint32_t value, bool local);
int RfoSetVolumeLabel(const RfoSlot& slot, const std::string& root, const std::string& label,
                      bool local);
int RfoCreateFolder(const RfoSlot& slot, const std::string& path, std::uint32_t value,
                    bool local);
int RfoRemoveFolder(const RfoSlot& slot, const std::string& path, bool local);
int RfoMove(const RfoSlot& slot, const std::string& from, const std::string& to,
            std::uint32_t flags, bool local);
int RfoDelete(const RfoSlot& slot, const std::string& path, std::uint32_t value, bool local);
int RfoLaunch(const RfoSlot& slot, const std::string& path, bool local);
// Builds and sends (or executes) any request record, for the types without a builder.
int RfoRequest(const RfoSlot& slot, const RfoRecord& request, bool local);

bool RfoIsOldMode(const RfoSlot& slot);
// Entries per listing reply: (maximum frame size - 41) / 320.
std::uint32_t RfoEntriesPerReply(std::uint32_t maxFrame);

// The system information of this PC as the reply carries it.
void FillSystemInfo(RfoRecord& reply);

}  // namespace ftx
