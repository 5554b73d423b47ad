// What a drop of file lists makes: the job description that the computer windows complete
// (they list both folders and build the two file lists), that the merge engine reads and
// that the transfer job owns; and the drop record that carries the description, the two
// windows and the folders' progress from the drop until the job is built or given up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/filexfer/engine/merge_engine.h"
#include "plugins/filexfer/host/front_end.h"

namespace ftx {

class CDir;

enum eJobKind : std::uint32_t { kJobTransfer = 0, kJobSynchronize = 1, kJobClone = 2 };

struct SJobDescription {
    std::uint32_t kind = kJobTransfer;
    std::uint32_t subfolders = 0;
    std::uint32_t move = 0;
    std::string dragComputer;  // at most 519 characters
    std::string dragFolder;
    std::vector<SMergeEntry> dragFiles;
    std::uint32_t dragCount = 0;
    std::string dropComputer;
    std::string dropFolder;
    std::vector<SMergeEntry> dropFiles;
    std::uint32_t dropCount = 0;
    // Where the merge engine posts its entries, written by the job.
    platform::WindowHandle targetWindow{};
    std::uint32_t targetMessage = 0;
};

// The longest computer name or folder path a job description keeps.
inline constexpr std::size_t kJobTextMax = 519;

struct SDropRecord {
    std::uint32_t id = 0;  // the value its listings carry
    std::unique_ptr<SJobDescription> job;
    std::uint32_t dragWindow = 0;  // ids of the computer-window registry
    CDir* dragFolder = nullptr;
    std::uint32_t dropWindow = 0;
    bool dragAsked = false, dragListed = false;
    CDir* dropFolder = nullptr;
    bool dropAsked = false, dropListed = false;
    // The drop lies on the attendee window: no destination is listed.
    bool dropOnAttendees = false;
    std::vector<std::string> selection;
};

// What a built drop hands to the job: the description with both file lists, the window
// the files were dragged from (the first) and the drop window (the second).
struct SConfJob : ConfJob {
    std::unique_ptr<SJobDescription> job;
    std::uint32_t firstWindow = 0, secondWindow = 0;
};

}  // namespace ftx
