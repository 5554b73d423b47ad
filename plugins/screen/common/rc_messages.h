// The screen-sharing messages (RC messages) between the sharing host and its viewers: the
// picture (rectangles, palette, format), the host's init data, the side commands, annotation
// strokes, and mouse and key input. Every writer and reader of these bytes goes through this
// codec; nothing casts a struct onto a buffer.
//
// A message is one buffer whose length comes with it; byte 0 is its type. Records are packed
// little-endian. Readers never look outside the buffer: a record that is not whole, or whose
// fields cannot be right, ends the chain it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace rc {

// ---- Message types (byte 0) ----
inline constexpr std::uint8_t RC_RECTS = 0;
inline constexpr std::uint8_t RC_PALETTE = 2;
inline constexpr std::uint8_t RC_VIEWER_HELLO = 3;
inline constexpr std::uint8_t RC_MOUSE = 4;
inline constexpr std::uint8_t RC_KEY = 5;
inline constexpr std::uint8_t RC_CLOSE_VIEWER = 6;
inline constexpr std::uint8_t RC_VIA_WHITEBOARD = 7;
inline constexpr std::uint8_t RC_CHAR_KEY = 8;
inline constexpr std::uint8_t RC_FORMAT = 11;
inline constexpr std::uint8_t RC_CONTROL = 12;
inline constexpr std::uint8_t RC_INIT = 13;
inline constexpr std::uint8_t RC_SIDE = 14;
inline constexpr std::uint8_t RC_SNAPSHOT = 15;
inline constexpr std::uint8_t RC_CONTROL_STATE = 19;
inline constexpr std::uint8_t RC_WHITEBOARD_STATE = 20;
inline constexpr std::uint8_t RC_CLIPBOARD = 22;
inline constexpr std::uint8_t RC_REFRESH_ALL = 25;
inline constexpr std::uint8_t RC_REFRESH_PICTURE = 26;

// RC_SIDE sub-codes (byte 1).
inline constexpr std::uint8_t kSideControl = 12;
inline constexpr std::uint8_t kSideClipboard = 22;
inline constexpr std::uint8_t kSideCtrlAltDel = 27;

// ---- RC_RECTS ----

inline constexpr std::size_t kRectHeaderSize = 20;
// The type byte and one header.
inline constexpr std::size_t kRectMessageHeadSize = 1 + kRectHeaderSize;

struct RectHeader {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t byteCount = 0;  // width x bytes per pixel x height; readers do not rely on it
};

// One rectangle read from a message: its header and its rows (height rows of width x bytes
// per pixel bytes, top row first, no padding), a view into the message.
struct RectView {
    RectHeader header;
    std::span<const std::uint8_t> rows;
};

// Appends one rectangle to a message under construction: the type byte 0 (which both starts
// a message and joins a further rectangle to it), the header and the rows. byteCount is
// written as rows.size().
void AppendRect(std::vector<std::uint8_t>& message, const RectHeader& header,
                std::span<const std::uint8_t> rows);

// The rectangles of an RC_RECTS message in order, for pixels of bytesPerPixel bytes (1 to 3).
// Reading stops, and the rest is ignored, at a remainder of 20 bytes or fewer after a
// rectangle, at a header with a negative field, and at a rectangle whose rows do not fit in
// the message. A joined rectangle's leading byte is skipped whatever its value.
std::vector<RectView> ReadRects(std::span<const std::uint8_t> message, int bytesPerPixel);

// ---- RC_PALETTE ----

inline constexpr std::size_t kPaletteMessageSize = 1025;

struct PaletteEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    bool operator==(const PaletteEntry&) const = default;
};
using Palette = std::array<PaletteEntry, 256>;

std::vector<std::uint8_t> WritePalette(const Palette& palette);
// Only a message of exactly 1025 bytes is a palette.
std::optional<Palette> ReadPalette(std::span<const std::uint8_t> message);

// ---- RC_FORMAT ----

inline constexpr std::size_t kFormatMessageSize = 33;
inline constexpr std::int32_t kMask555Red = 0x7C00;
inline constexpr std::int32_t kMask555Green = 0x03E0;
inline constexpr std::int32_t kMask555Blue = 0x001F;

struct ScreenFormat {
    std::int32_t captureWidth = 0;
    std::int32_t captureHeight = 0;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t redMask = kMask555Red;
    std::int32_t greenMask = kMask555Green;
    std::int32_t blueMask = kMask555Blue;
    bool operator==(const ScreenFormat&) const = default;
};

std::vector<std::uint8_t> WriteFormat(const ScreenFormat& format);
// None for a message shorter than 33 bytes.
std::optional<ScreenFormat> ReadFormat(std::span<const std::uint8_t> message);

// ---- RC_INIT ----

inline constexpr std::size_t kInitMessageSize = 21;

struct HostInitData {
    std::int32_t scanPeriod = 0;
    std::int32_t viewportLeft = 0;
    std::int32_t viewportTop = 0;
    std::int32_t sharing = 0;
    std::int32_t layeredWindows = 0;
    bool operator==(const HostInitData&) const = default;
};

std::vector<std::uint8_t> WriteInit(const HostInitData& init);
std::optional<HostInitData> ReadInit(std::span<const std::uint8_t> message);

// ---- RC_SIDE commands (other than stroke chains) ----

// [14][12]: the host's user took control back.
std::vector<std::uint8_t> WriteTakeBack();
// [14][12][on]: a viewer switches remote control on or off.
std::vector<std::uint8_t> WriteControlSwitch(bool on);
// [14][22][text][NUL]: exactly the text and one NUL.
std::vector<std::uint8_t> WriteClipboard(std::string_view text);
// [14][27]: the Ctrl-Alt-Del question (viewer) or its answer (host).
std::vector<std::uint8_t> WriteCtrlAltDel();

// The text of a clipboard message's payload (after [14][22] or [22]): up to the first NUL or
// the end.
std::string ClipboardText(std::span<const std::uint8_t> payload);

// ---- Control and whiteboard state (types 19, 20) ----

inline constexpr std::size_t kStateMessageSize = 5;
std::vector<std::uint8_t> WriteState(std::uint8_t type, std::int32_t value);
// [7][type][i32 value]: a state message that the viewer's session link sends on the whiteboard
// slot.
std::vector<std::uint8_t> WriteStateViaWhiteboard(std::uint8_t type, std::int32_t value);
// The value of a 19 or 20 message; none when shorter than 5 bytes.
std::optional<std::int32_t> ReadState(std::span<const std::uint8_t> message);

// ---- Stroke records (annotation) ----

inline constexpr std::size_t kStrokeSize = 29;
inline constexpr std::size_t kStrokeTextHeadSize = 97;  // before the text's n bytes
inline constexpr std::int32_t kStrokeTextMin = 2;
inline constexpr std::int32_t kStrokeTextMax = 1024;
inline constexpr std::int32_t kStrokeMove = 512;
inline constexpr std::int32_t kStrokeButtonDown = 513;
inline constexpr std::int32_t kStrokeButtonUp = 514;
inline constexpr std::int32_t kStrokeEraseAll = 1357;
inline constexpr std::int32_t kToolText = 5;
inline constexpr std::size_t kFaceNameSize = 32;

// The font of a text stroke, as the 60 bytes of the Win32 LOGFONTA.
struct StrokeFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName;  // at most 31 characters
    bool operator==(const StrokeFont&) const = default;
};

struct StrokeRecord {
    std::int32_t message = 0;
    std::int32_t keyFlags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t tool = 0;
    std::int32_t colour = 0;
    std::int32_t thickness = 0;
    // Text records only (tool 5 with message 513).
    StrokeFont font;
    std::string text;  // without its NUL

    bool IsText() const { return tool == kToolText && message == kStrokeButtonDown; }
    bool operator==(const StrokeRecord&) const = default;
};

// Appends one record (29 bytes, or 97 + n for a text record, n = text + NUL, with four zero
// reserved bytes after the text). A text longer than 1023 bytes is cut to fit the field.
void AppendStroke(std::vector<std::uint8_t>& message, const StrokeRecord& stroke);

// The records of a stroke chain in order. The chain ends at a position without the leading
// byte 14, where the record is not whole, or at a text record whose length is outside 2..1024
// or whose text holds no NUL within its n bytes.
std::vector<StrokeRecord> ReadStrokes(std::span<const std::uint8_t> message);

// ---- Mouse and key records ----

inline constexpr std::size_t kMouseRecordSize = 21;
inline constexpr std::size_t kKeyRecordSize = 11;

inline constexpr std::int32_t kMousePress = 501;
inline constexpr std::int32_t kMouseRelease = 502;
inline constexpr std::int32_t kMouseMove = 503;
inline constexpr std::int32_t kMouseDrag = 506;
inline constexpr std::int32_t kMouseDoubleClick = 507;

inline constexpr std::int32_t kMouseLeft = 0x10;
inline constexpr std::int32_t kMouseMiddle = 0x08;
inline constexpr std::int32_t kMouseRight = 0x04;
inline constexpr std::int32_t kModShift = 0x01;
inline constexpr std::int32_t kModCtrl = 0x02;
inline constexpr std::int32_t kModAlt = 0x08;
inline constexpr std::int32_t kModAltGr = 0x20;
inline constexpr std::int32_t kModAltGrWide = 0x100000;
inline constexpr std::int32_t kModExtended = 0x40;

struct MouseRecord {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t event = 0;
    std::int32_t flags = 0;
    bool operator==(const MouseRecord&) const = default;
};

struct KeyRecord {
    std::uint8_t type = RC_KEY;  // 5 virtual key, 8 character
    std::uint8_t character = 0;
    std::uint8_t down = 0;
    std::int32_t keyCode = 0;
    std::int32_t modifiers = 0;
    bool operator==(const KeyRecord&) const = default;
};

using InputRecord = std::variant<MouseRecord, KeyRecord>;

// Appends one record with its type byte (the reserved bytes of a mouse record are zeros).
void AppendMouse(std::vector<std::uint8_t>& message, const MouseRecord& record);
void AppendKey(std::vector<std::uint8_t>& message, const KeyRecord& record);

// The records of an input chain in order: 4 takes 21 bytes, 5 and 8 take 11; any other type
// byte, or a record that is not whole, ends the chain. `wrongType` tells whether a wrong type
// byte ended it.
std::vector<InputRecord> ReadInput(std::span<const std::uint8_t> message,
                                   bool* wrongType = nullptr);

// The viewer's fixed key records.
KeyRecord CtrlAltDelRecord();
KeyRecord WindowsKeyRecord(bool down);
// The three key-up records sent when the viewer loses the keyboard focus (Ctrl, Shift, Alt).
std::array<KeyRecord, 3> FocusLossRecords(std::int32_t lastModifiers);

}  // namespace rc
