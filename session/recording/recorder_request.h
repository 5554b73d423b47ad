// The arguments of the recorder exports: the recorder command and the recording and playback
// request that the caller hands to Record and Play, and the request's owned copy that the
// recorder keeps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/delivery/hook_table.h"

// Exported types, in the global namespace like the other names of the library's interface.

// Recorder's command. The recorder's state takes the same values, and also 3 and 5.
enum RECORDER_COMMAND : int {
    RECORDER_PLAY = 0,  // play, or resume a paused recording
    RECORDER_STOP = 1,
    RECORDER_PAUSE = 2,
    RECORDER_PLAYING = 3,
    RECORDER_EXPORTING = 5,
    RECORDER_QUERY = 6,
};

// The caller's request: an in-memory record between the caller and the library.
struct _RECORD_PLAYBACK {
    std::int32_t reserved = 0;
    std::uint8_t localFile = 0;        // a local file; 0 the server
    std::uint8_t append = 0;           // recording: append to the existing file
    std::uint8_t share = 0;            // recording: "Active"; playback: send on to the session
    std::uint8_t shareAlways = 0;      // playback: also send on while not playing
    std::uint8_t notices[17] = {};     // per slot: tell its plug-in (1500-1503)
    std::uint8_t selected[17] = {};    // per slot: takes part
    const char* path = nullptr;        // the file, or the server recording's name
    const char* owner = nullptr;       // server recording
    const char* accessList = nullptr;  // server recording; null when access is not limited
    const char* title = nullptr;
};

namespace netsession {

// The recorder's own copy of a request.
struct RecordRequest {
    bool localFile = false;
    bool append = false;
    bool share = false;
    bool shareAlways = false;
    std::array<bool, kCallerHookCount> notices{};
    std::array<bool, kCallerHookCount> selected{};
    std::string path;
    bool hasPath = false;
    std::string owner;
    std::optional<std::string> accessList;
    std::string title;

    static RecordRequest From(const _RECORD_PLAYBACK& request);
    bool Selected(int slot) const {
        return slot >= 0 && slot < kCallerHookCount && selected[static_cast<std::size_t>(slot)];
    }
    bool Notices(int slot) const {
        return slot >= 0 && slot < kCallerHookCount && notices[static_cast<std::size_t>(slot)];
    }
};

// The whole recording request (message 4017 on channel 6, unscrambled, unframed): a 16-bit 0,
// a 32-bit 1 when the server records, then the 24 strings. Empty when a text does not fit.
std::optional<std::vector<std::uint8_t>> BuildRecordingRequestBody(const RecordRequest& request);

}  // namespace netsession
