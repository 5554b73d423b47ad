// The merge engine: compares the items chosen on the source side with the listing of the
// destination folder and turns the differences into actions (create a folder, remove a
// folder, remove a file, transfer a file), handed one by one to the job's confirmation
// dialog. It runs on a worker thread of its own and touches no file.
//
// Paths from a peer's listing are untrusted: an entry that does not lie under its base
// folder, or whose relative part holds ".", "..", a drive or a colon, is skipped. Whether
// two names that differ only in case are one item follows the destination drive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/window_messages.h"
#include "plugins/filexfer/engine/records.h"

namespace ftx {

struct SMergeEntry {
    std::string path;  // wire form, at most 519 characters
    std::uint64_t creation = 0, access = 0, write = 0;
    std::uint32_t sizeHigh = 0, sizeLow = 0;
    std::uint32_t attributes = 0;
    std::uint32_t matched = 0;

    bool IsFolder() const { return attributes & kAttrDirectory; }
    std::array<std::uint8_t, kMergeEntrySize> ToBytes() const;
    static SMergeEntry FromBytes(std::span<const std::uint8_t> bytes);
};

enum MergeActionKind : std::uint32_t {
    kMergeCreateFolder = 0,
    kMergeRemoveFolder = 1,
    kMergeRemoveFile = 2,
    kMergeTransferFile = 3,
};

struct MergeAction {
    std::uint32_t action = 0;
    SMergeEntry source;
    SMergeEntry dest;
    std::uint32_t value = 0;

    std::array<std::uint8_t, kMergeActionSize> ToBytes() const;
};

enum MergeMode : std::uint32_t { kMergeTransfer = 0, kMergeSynchronise = 1, kMergeClone = 2 };

// Where the actions go: wParam 0 with an action, then wParam 1 with none when complete.
// Returns false when the receiver is gone (the merge then ends).
using MergeNotify = std::function<bool(std::uintptr_t wParam, std::unique_ptr<MergeAction>)>;

struct MergeParams {
    std::uint32_t mode = kMergeTransfer;
    std::uint32_t word = 0;
    bool move = false;
    std::string sourceRoot, sourceFolder;
    std::vector<SMergeEntry> source;
    std::string destRoot, destFolder;
    std::vector<SMergeEntry> dest;
    // The destination drive reports case-sensitive search (file-system flag 0x1).
    bool caseSensitive = false;
    // Either a window and message (SendToWindow with the end event), or a callable.
    platform::WindowHandle notifyWindow{};
    std::uint32_t notifyMessage = 0;
    MergeNotify notify;
};

class MergeInstance;
using MergeSlot = std::shared_ptr<MergeInstance>;

// 1 when started, 0 when the slot holds an instance already.
int BeginMerge(MergeSlot& slot, std::shared_ptr<MergeParams> params);
// 1, or 0 when the slot is empty. Ends the worker within bounds.
int EndMerge(MergeSlot& slot);

}  // namespace ftx
