// The argument records with which a feature plug-in is started: the hook entry's Init and
// DispatchMsg blocks that the console (or the remote agent) fills and netsession passes on,
// and the records that their values point to. The filler and every plug-in that reads a
// record include this one header; it needs nothing to link.
//
// The blocks and records are in-memory values inside one process, never sent or stored.
// Values that held pointers in the 32-bit original are pointer-sized. Records made of 32-bit
// words (HostStartParams, HostSettings) travel as their little-endian bytes, read and written
// with Encode and Decode, so that a reader never depends on a struct's layout. The one record
// that holds a pointer (ViewerStartParams) is a struct whose layout is fixed below.
//
// Lifetime: a filler keeps a block, and everything its values point to, unchanged and at the
// same address for as long as the connection that was given it may start the plug-in (the
// console keeps every block it ever installed until the connection is destroyed). A plug-in
// copies what it needs during the call that received it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/byte_io.h"

namespace plugin {

// ---- The hook entry's blocks ----

// Init block: the four values that Init(a, b, c, d) receives, unchanged (netsession applies
// the start message's changes to the video and viewer values only).
struct InitBlock {
    std::intptr_t values[4] = {0, 0, 0, 0};
};

// DispatchMsg block: one DispatchMsg(kind, data, length) call that netsession makes right
// after the plug-in has started and before Start.
struct DispatchBlock {
    std::intptr_t kind = 0;
    const void* data = nullptr;
    std::intptr_t length = 0;
};

namespace detail {

template <std::size_t N>
std::array<std::uint8_t, N * 4> EncodeWords(const std::array<std::int32_t, N>& words) {
    platform::ByteWriter writer;
    for (std::int32_t word : words) writer.PutU32(static_cast<std::uint32_t>(word));
    std::array<std::uint8_t, N * 4> bytes{};
    const auto& written = writer.Bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = written[i];
    return bytes;
}

// The words of a record of up to N words; none when the bytes are not whole words or more
// than N of them. Words missing at the end keep their value in `words`.
template <std::size_t N>
bool DecodeWords(std::span<const std::uint8_t> bytes, std::array<std::int32_t, N>& words) {
    if (bytes.size() % 4 != 0 || bytes.size() > N * 4) return false;
    platform::ByteReader reader(bytes);
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        std::uint32_t word = 0;
        if (!reader.ReadU32(word)) return false;
        words[i] = static_cast<std::int32_t>(word);
    }
    return true;
}

}  // namespace detail

// ---- Screen-sharing host (rchost, slot 4) ----
//
// Init(viewport type, width, height, pointer to the 28 bytes of HostStartParams or null).
// Viewport types: 0 the whole screen in the viewport frame's full-screen state, 1 a region
// (a movable viewport), 2 application sharing; below 0 no viewport windows.
inline constexpr std::intptr_t kViewportWholeScreen = 0;
inline constexpr std::intptr_t kViewportRegion = 1;
inline constexpr std::intptr_t kViewportApplications = 2;

// The host parameters: seven little-endian 32-bit words in this order. The defaults are what
// the plug-in takes without a record.
struct HostStartParams {
    static constexpr std::size_t kSize = 28;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t service = 0;  // non-zero: runs inside the remote agent's service
    std::int32_t left = 0;     // initial viewport position on the screen
    std::int32_t top = 0;
    std::int32_t broadcast = 1;          // 1 share at once, 0 start paused
    std::int32_t videoAcceleration = 0;  // display acceleration switches (bits 0-2)
    std::int32_t keyboard = 0;           // 1 keyboard handling on
    std::int32_t hidePicker = 0;         // non-zero: the application picker stays hidden

    Bytes Encode() const {
        return detail::EncodeWords<7>(
            {service, left, top, broadcast, videoAcceleration, keyboard, hidePicker});
    }
    // None unless exactly 28 bytes.
    static std::optional<HostStartParams> Decode(std::span<const std::uint8_t> bytes) {
        std::array<std::int32_t, 7> words{};
        if (bytes.size() != kSize || !detail::DecodeWords<7>(bytes, words)) return std::nullopt;
        return HostStartParams{words[0], words[1], words[2], words[3],
                               words[4], words[5], words[6]};
    }
};

// DispatchMsg kind 0: the scan block, eight little-endian 32-bit words (32 bytes). The plug-in
// takes a block of at most 32 bytes; the fillers always pass all 32. The defaults are
// netsession's own block.
inline constexpr std::int32_t kHostSettingsKind = 0;

struct HostSettings {
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t scanPeriod = 600;  // ms from the start of one scan to the next
    std::int32_t scanLow = 600;     // period of the low, medium and high rate classes
    std::int32_t scanMedium = 400;
    std::int32_t scanHigh = 200;
    std::int32_t bitsPerPixel = 8;    // 8, 16 or 24; 0 the screen's depth
    std::int32_t reserved = 0;        // nothing reads it
    std::int32_t cursorMode = 3;      // 0 to 3 (the console passes its mouse flag)
    std::int32_t layeredWindows = 0;  // non-zero: capture layered windows

    Bytes Encode() const {
        return detail::EncodeWords<8>({scanPeriod, scanLow, scanMedium, scanHigh, bitsPerPixel,
                                       reserved, cursorMode, layeredWindows});
    }
    // A block of up to 32 bytes in whole words; the words it lacks keep the given values.
    // None for a longer block or one that ends inside a word.
    static std::optional<HostSettings> Decode(std::span<const std::uint8_t> bytes) {
        return Decode(bytes, HostSettings());
    }
    static std::optional<HostSettings> Decode(std::span<const std::uint8_t> bytes,
                                              const HostSettings& base) {
        std::array<std::int32_t, 8> words = {base.scanPeriod, base.scanLow,       base.scanMedium,
                                             base.scanHigh,   base.bitsPerPixel,  base.reserved,
                                             base.cursorMode, base.layeredWindows};
        if (!detail::DecodeWords<8>(bytes, words)) return std::nullopt;
        return HostSettings{words[0], words[1], words[2], words[3],
                            words[4], words[5], words[6], words[7]};
    }
};

// ---- Viewer (rcviewer, slot 3) ----
//
// Init(0, 0, 0, pointer to ViewerStartParams); the first three values are not used.
//
// The record's first field points to its own caption field. Before Init, netsession copies
// the caption that the start message carries (its bytes 4 onward, at most 32) through that
// pointer and ends it with a NUL; the plug-in takes the caption only when its first character
// is printable. The fillers leave the caption empty.
//
// Layout (64-bit): the pointer at 0, the four permission bytes at 8 to 11, the 36-byte caption
// field at 12; 48 bytes in all. A record built elsewhere (a Java host's 32-bit record) is
// copied into this form before Init.
inline constexpr std::size_t kViewerCaptionFieldSize = 36;

struct ViewerStartParams {
    ViewerStartParams() : captionField(caption) {}
    // The pointer must name this record's own field: a copy points at its own.
    ViewerStartParams(const ViewerStartParams& other)
        : captionField(caption),
          remoteControl(other.remoteControl),
          whiteBoard(other.whiteBoard),
          close(other.close),
          docked(other.docked) {
        for (std::size_t i = 0; i < kViewerCaptionFieldSize; ++i) caption[i] = other.caption[i];
    }
    ViewerStartParams& operator=(const ViewerStartParams&) = delete;

    char* captionField;
    std::uint8_t remoteControl = 0;  // non-zero: remote control on from the start
    std::uint8_t whiteBoard = 0;     // non-zero: the annotation tools on from the start
    std::uint8_t close = 0;          // zero: the viewer window cannot be closed by its user
    std::uint8_t docked = 0;         // non-zero: the console embeds the viewer window
    char caption[kViewerCaptionFieldSize] = {};
};
static_assert(offsetof(ViewerStartParams, captionField) == 0);
static_assert(offsetof(ViewerStartParams, remoteControl) == sizeof(void*));
static_assert(offsetof(ViewerStartParams, docked) == sizeof(void*) + 3);
static_assert(offsetof(ViewerStartParams, caption) == sizeof(void*) + 4);
static_assert(sizeof(ViewerStartParams) == sizeof(void*) + 4 + kViewerCaptionFieldSize);

// ---- Voice chat (voicechat, slot 2) ----
//
// Init(voice type, 0, 0, 0): the voice type of the settings (4 conference user, 7 hosts,
// 6 support user by default).

// ---- Video (videoconf, slot 10) ----
//
// Init(type word, panel width, panel height, pointer to VideoStartRecord or null). Hosts and
// the offline player pass the record with the host flag set, other roles none.
//
// The type word: the settings' video type plus 1024 times the frame rate (bits 10 to 14);
// bit 0x10 the image size mode (set: 352 x 288); bits 8 and 9 the quality code (1 good,
// 2 better, 3 best); bit 0x4 the sound switch that a replay clears.
inline constexpr std::uint32_t kVideoSoundBit = 0x4;
inline constexpr std::uint32_t kVideoSizeBit = 0x10;
inline constexpr std::uint32_t kVideoQualityShift = 8;
inline constexpr std::uint32_t kVideoFrameRateUnit = 1024;

inline constexpr std::size_t kVideoCaptionFieldSize = 32;

// The host record: the first byte is the host flag, then a caption field that the plug-in
// copies when its text (NUL-terminated inside the field) is not empty. The fillers leave it
// empty.
struct VideoStartRecord {
    std::uint8_t host = 1;
    char caption[kVideoCaptionFieldSize] = {};
};
static_assert(offsetof(VideoStartRecord, caption) == 1);

// ---- File transfer, host side (ftxhost, slot 7) ----
//
// Init(file-transfer type, 0, 0, pointer to the chosen user's id as NUL-terminated text, or
// null). The user side (ftxuser) gets no block: netsession's defaults apply.

// ---- Co-browsing (webshare, slot 5) ----
//
// Init(role flag: 1 host, 0 user; 0; 0; pointer to the base address text): the scheme, the web
// server and kWebshareAppletsPath, NUL-terminated.
inline constexpr const char* kWebshareAppletsPath = "/dovx$/applets/";

// ---- System recovery, user side (rescueagent, slot 9) ----
//
// Init(0, 0, 0, pointer to the client folder as NUL-terminated text, or null).

}  // namespace plugin
