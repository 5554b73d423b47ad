// The video channel's message set: one body per message, its first byte the type. Frames carry
// the sender's image size mode beside the coded picture; the type-7 report lists what this PC
// wants to receive. Readers check every length before they look at a field and hand back views
// into the body they were given, valid only as long as that body.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace video {

// Message types (first byte of every body).
inline constexpr std::uint8_t VIDEO_HELLO = 0;
inline constexpr std::uint8_t VIDEO_DELTA_FRAME = 1;
inline constexpr std::uint8_t VIDEO_AUDIO = 2;
inline constexpr std::uint8_t VIDEO_UNAVAILABLE = 3;
inline constexpr std::uint8_t VIDEO_AUDIO_UNAVAILABLE = 4;
inline constexpr std::uint8_t VIDEO_KEY_FRAME = 6;
inline constexpr std::uint8_t VIDEO_RECEIVE_STATE = 7;
inline constexpr std::uint8_t VIDEO_CAMERA_FAILED = 8;
inline constexpr std::uint8_t VIDEO_ENDED = 9;
inline constexpr std::uint8_t VIDEO_KEYFRAME_REQUEST = 10;
inline constexpr std::uint8_t VIDEO_IMAGE_SIZE = 11;
inline constexpr std::uint8_t VIDEO_PAUSE_FRAME_REQUEST = 14;
inline constexpr std::uint8_t VIDEO_LIST_REFRESH = 15;
inline constexpr std::uint8_t VIDEO_AUDIO_FIRST = 16;
inline constexpr std::uint8_t VIDEO_MIC_FAILED = 17;
inline constexpr std::uint8_t VIDEO_MIC_STATE = 20;
inline constexpr std::uint8_t VIDEO_CAMERA_STATE = 21;
inline constexpr std::uint8_t VIDEO_BROADCAST_AUDIO = 22;
// Types from here on are ignored by every receiver.
inline constexpr std::uint8_t kFirstUnknownType = 23;

// Frame flag (byte 1 of types 1 and 6).
inline constexpr std::uint8_t kFrameDroppable = 0;
inline constexpr std::uint8_t kFrameLive = 1;
inline constexpr std::uint8_t kFramePausedStill = 2;

// Image size modes.
inline constexpr std::int32_t kModeQcif = 0;  // 176 x 144
inline constexpr std::int32_t kModeCif = 1;   // 352 x 288

// Scope bits of the type-7 report.
inline constexpr std::uint8_t kScopeVideo = 0x01;
inline constexpr std::uint8_t kScopeAudio = 0x02;

inline constexpr std::size_t kFrameHeaderSize = 6;
inline constexpr std::size_t kImageSizeBodySize = 5;
inline constexpr std::size_t kStateBodySize = 2;
inline constexpr std::size_t kReceiveStateHeaderSize = 8;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The picture of a size mode; nothing for a mode other than 0 or 1.
std::optional<PictureSize> PictureOfMode(std::int32_t mode);
bool IsKnownMode(std::int32_t mode);
// Bytes of the raw 24-bit picture of a mode (76,032 or 304,128); 0 for an unknown mode.
std::size_t RawPictureBytes(std::int32_t mode);

struct FrameBody {
    std::uint8_t type = 0;  // 1 delta, 6 key
    std::uint8_t flag = 0;
    std::int32_t mode = 0;
    std::span<const std::uint8_t> coded;  // inside the body it was read from
};

// One received body as a receiver sees it. `type` is one of the types a receiver acts on;
// the other fields are filled for the types that have them.
struct VideoMessage {
    std::uint8_t type = 0;
    FrameBody frame;                      // 1, 6
    std::span<const std::uint8_t> audio;  // 2, 16: the whole voice packet
    std::int32_t mode = 0;                // 11 (any value: the receiver decides)
    std::int8_t state = 0;                // 20, 21, 22
};

// Reads a received body. Nothing for what every receiver ignores or drops: an empty body, a
// type of 23 or more, the types 5, 7, 12, 13, 18 and 19, a frame or audio body under 6 bytes,
// a type-11 body under 5 and a state body under 2.
std::optional<VideoMessage> ReadVideoMessage(std::span<const std::uint8_t> body);

// Writers, one per body shape.
std::vector<std::uint8_t> WriteFrame(std::uint8_t type, std::uint8_t flag, std::int32_t mode,
                                     std::span<const std::uint8_t> coded);
std::vector<std::uint8_t> WriteImageSize(std::int32_t mode);
std::vector<std::uint8_t> WriteState(std::uint8_t type, std::int8_t state);
// A body that is the type byte alone (0, 3, 4, 8, 9, 10, ...).
std::vector<std::uint8_t> WriteSignal(std::uint8_t type);

// One entry of the local participant list, for the type-7 report.
struct ReportEntry {
    std::string userId;
    bool hidden = false;
};

// The type-7 report: every entry whose id does not end in '*', then one byte each: 1 when
// nothing-wanted is off and the entry is not hidden (or hidden ones are wanted), else 0.
std::vector<std::uint8_t> WriteReceiveState(std::span<const ReportEntry> participants,
                                            bool noneWanted, bool hiddenWanted,
                                            std::uint8_t scope);

// A user id that stands for a replayed participant (it ends in '*').
bool IsReplayedId(std::string_view userId);

}  // namespace video
