#include "plugins/screen/common/rc_messages.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"

namespace rc {
namespace {

void PutI32(platform::ByteWriter& w, std::int32_t v) { w.PutU32(static_cast<std::uint32_t>(v)); }

bool ReadI32(platform::ByteReader& r, std::int32_t& v) {
    std::uint32_t u = 0;
    if (!r.ReadU32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
}

void AppendBytes(std::vector<std::uint8_t>& message, const platform::ByteWriter& w) {
    message.insert(message.end(), w.Bytes().begin(), w.Bytes().end());
}

}  // namespace

// ---- RC_RECTS ----

void AppendRect(std::vector<std::uint8_t>& message, const RectHeader& header,
                std::span<const std::uint8_t> rows) {
    platform::ByteWriter w;
    w.PutU8(RC_RECTS);
    PutI32(w, header.x);
    PutI32(w, header.y);
    PutI32(w, header.width);
    PutI32(w, header.height);
    PutI32(w, static_cast<std::int32_t>(rows.size()));
    AppendBytes(message, w);
    message.insert(message.end(), rows.begin(), rows.end());
}

std::vector<RectView> ReadRects(std::span<const std::uint8_t> message, int bytesPerPixel) {
    std::vector<RectView> rects;
    if (message.empty() || bytesPerPixel < 1 || bytesPerPixel > 4) return rects;
    std::size_t pos = 1;
    while (message.size() - pos >= kRectHeaderSize) {
        platform::ByteReader r(message.subspan(pos, kRectHeaderSize));
        RectHeader h;
        ReadI32(r, h.x);
        ReadI32(r, h.y);
        ReadI32(r, h.width);
        ReadI32(r, h.height);
        ReadI32(r, h.byteCount);
        // A negative field would move the reader backwards or paint outside the picture.
        if (h.x < 0 || h.y < 0 || h.width < 0 || h.height < 0) break;
        pos += kRectHeaderSize;
        const std::uint64_t rowsSize = static_cast<std::uint64_t>(h.width) *
                                       static_cast<std::uint64_t>(h.height) *
                                       static_cast<std::uint64_t>(bytesPerPixel);
        if (rowsSize > message.size() - pos) break;
        rects.push_back(RectView{h, message.subspan(pos, static_cast<std::size_t>(rowsSize))});
        pos += static_cast<std::size_t>(rowsSize);
        // A joined rectangle follows only when more than a header's worth remains.
        if (message.size() - pos <= kRectHeaderSize) break;
        ++pos;
    }
    return rects;
}

// ---- RC_PALETTE ----

std::vector<std::uint8_t> WritePalette(const Palette& palette) {
    std::vector<std::uint8_t> message;
    message.reserve(kPaletteMessageSize);
    message.push_back(RC_PALETTE);
    for (const auto& e : palette) {
        message.push_back(e.blue);
        message.push_back(e.green);
        message.push_back(e.red);
        message.push_back(0);
    }
    return message;
}

std::optional<Palette> ReadPalette(std::span<const std::uint8_t> message) {
    if (message.size() != kPaletteMessageSize || message[0] != RC_PALETTE) return std::nullopt;
    Palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t at = 1 + 4 * i;
        palette[i] = PaletteEntry{message[at], message[at + 1], message[at + 2]};
    }
    return palette;
}

// ---- RC_FORMAT ----

std::vector<std::uint8_t> WriteFormat(const ScreenFormat& f) {
    platform::ByteWriter w;
    w.PutU8(RC_FORMAT);
    for (std::int32_t v : {f.captureWidth, f.captureHeight, f.screenWidth, f.screenHeight,
                           f.bitsPerPixel, f.redMask, f.greenMask, f.blueMask})
        PutI32(w, v);
    return w.Take();
}

std::optional<ScreenFormat> ReadFormat(std::span<const std::uint8_t> message) {
    if (message.size() < kFormatMessageSize || message[0] != RC_FORMAT) return std::nullopt;
    platform::ByteReader r(message.subspan(1));
    ScreenFormat f;
    for (std::int32_t* v : {&f.captureWidth, &f.captureHeight, &f.screenWidth, &f.screenHeight,
                            &f.bitsPerPixel, &f.redMask, &f.greenMask, &f.blueMask})
        ReadI32(r, *v);
    return f;
}

// ---- RC_INIT ----

std::vector<std::uint8_t> WriteInit(const HostInitData& init) {
    platform::ByteWriter w;
    w.PutU8(RC_INIT);
    for (std::int32_t v : {init.scanPeriod, init.viewportLeft, init.viewportTop, init.sharing,
                           init.layeredWindows})
        PutI32(w, v);
    return w.Take();
}

std::optional<HostInitData> ReadInit(std::span<const std::uint8_t> message) {
    if (message.size() < kInitMessageSize || message[0] != RC_INIT) return std::nullopt;
    platform::ByteReader r(message.subspan(1));
    HostInitData init;
    for (std::int32_t* v : {&init.scanPeriod, &init.viewportLeft, &init.viewportTop,
                            &init.sharing, &init.layeredWindows})
        ReadI32(r, *v);
    return init;
}

// ---- RC_SIDE ----

std::vector<std::uint8_t> WriteTakeBack() { return {RC_SIDE, kSideControl}; }

std::vector<std::uint8_t> WriteControlSwitch(bool on) {
    return {RC_SIDE, kSideControl, static_cast<std::uint8_t>(on ? 1 : 0)};
}

std::vector<std::uint8_t> WriteClipboard(std::string_view text) {
    std::vector<std::uint8_t> message{RC_SIDE, kSideClipboard};
    message.insert(message.end(), text.begin(), text.end());
    message.push_back(0);
    return message;
}

std::vector<std::uint8_t> WriteCtrlAltDel() { return {RC_SIDE, kSideCtrlAltDel}; }

std::string ClipboardText(std::span<const std::uint8_t> payload) {
    const auto nul = std::find(payload.begin(), payload.end(), std::uint8_t{0});
    return std::string(payload.begin(), nul);
}

// ---- States ----

std::vector<std::uint8_t> WriteState(std::uint8_t type, std::int32_t value) {
    platform::ByteWriter w;
    w.PutU8(type);
    PutI32(w, value);
    return w.Take();
}

std::vector<std::uint8_t> WriteStateViaWhiteboard(std::uint8_t type, std::int32_t value) {
    std::vector<std::uint8_t> message{RC_VIA_WHITEBOARD};
    const auto state = WriteState(type, value);
    message.insert(message.end(), state.begin(), state.end());
    return message;
}

std::optional<std::int32_t> ReadState(std::span<const std::uint8_t> message) {
    if (message.size() < kStateMessageSize) return std::nullopt;
    platform::ByteReader r(message.subspan(1, 4));
    std::int32_t v = 0;
    ReadI32(r, v);
    return v;
}

// ---- Strokes ----

void AppendStroke(std::vector<std::uint8_t>& message, const StrokeRecord& s) {
    platform::ByteWriter w;
    w.PutU8(RC_SIDE);
    for (std::int32_t v : {s.message, s.keyFlags, s.x, s.y, s.tool, s.colour, s.thickness})
        PutI32(w, v);
    if (s.IsText()) {
        const StrokeFont& f = s.font;
        for (std::int32_t v : {f.height, f.width, f.escapement, f.orientation, f.weight})
            PutI32(w, v);
        for (std::uint8_t v : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision,
                               f.clipPrecision, f.quality, f.pitchAndFamily})
            w.PutU8(v);
        std::array<std::uint8_t, kFaceNameSize> face{};
        std::memcpy(face.data(), f.faceName.data(),
                    std::min(f.faceName.size(), kFaceNameSize - 1));
        w.PutBytes(face);
        const std::size_t textSize =
            std::min<std::size_t>(s.text.size(), static_cast<std::size_t>(kStrokeTextMax) - 1);
        PutI32(w, static_cast<std::int32_t>(textSize + 1));
        w.PutBytes(std::string_view(s.text.data(), textSize));
        w.PutU8(0);
        w.PutU32(0);  // reserved
    }
    AppendBytes(message, w);
}

std::vector<StrokeRecord> ReadStrokes(std::span<const std::uint8_t> message) {
    std::vector<StrokeRecord> strokes;
    std::size_t pos = 0;
    while (message.size() - pos >= kStrokeSize && message[pos] == RC_SIDE) {
        platform::ByteReader r(message.subspan(pos + 1));
        StrokeRecord s;
        for (std::int32_t* v : {&s.message, &s.keyFlags, &s.x, &s.y, &s.tool, &s.colour,
                                &s.thickness})
            ReadI32(r, *v);
        if (!s.IsText()) {
            strokes.push_back(std::move(s));
            pos += kStrokeSize;
            continue;
        }
        StrokeFont& f = s.font;
        for (std::int32_t* v : {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight})
            ReadI32(r, *v);
        for (std::uint8_t* v : {&f.italic, &f.underline, &f.strikeOut, &f.charSet,
                                &f.outPrecision, &f.clipPrecision, &f.quality,
                                &f.pitchAndFamily})
            r.ReadU8(*v);
        std::span<const std::uint8_t> face;
        std::int32_t n = 0;
        if (!r.ReadBytes(kFaceNameSize, face) || !ReadI32(r, n)) break;
        f.faceName = ClipboardText(face.first(kFaceNameSize - 1));
        if (n < kStrokeTextMin || n > kStrokeTextMax) break;
        const std::size_t recordSize = kStrokeTextHeadSize + static_cast<std::size_t>(n);
        std::span<const std::uint8_t> text;
        if (message.size() - pos < recordSize || !r.ReadBytes(static_cast<std::size_t>(n), text))
            break;
        const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
        if (nul == text.end()) break;
        s.text.assign(text.begin(), nul);
        strokes.push_back(std::move(s));
        pos += recordSize;
    }
    return strokes;
}

// ---- Input ----

void AppendMouse(std::vector<std::uint8_t>& message, const MouseRecord& m) {
    platform::ByteWriter w;
    w.PutU8(RC_MOUSE);
    for (std::int32_t v : {m.x, m.y, m.event, m.flags}) PutI32(w, v);
    w.PutU32(0);  // reserved
    AppendBytes(message, w);
}

void AppendKey(std::vector<std::uint8_t>& message, const KeyRecord& k) {
    platform::ByteWriter w;
    w.PutU8(k.type);
    w.PutU8(k.character);
    w.PutU8(k.down);
    PutI32(w, k.keyCode);
    PutI32(w, k.modifiers);
    AppendBytes(message, w);
}

std::vector<InputRecord> ReadInput(std::span<const std::uint8_t> message, bool* wrongType) {
    std::vector<InputRecord> records;
    if (wrongType) *wrongType = false;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::uint8_t type = message[pos];
        if (type == RC_MOUSE) {
            if (message.size() - pos < kMouseRecordSize) break;
            platform::ByteReader r(message.subspan(pos + 1));
            MouseRecord m;
            for (std::int32_t* v : {&m.x, &m.y, &m.event, &m.flags}) ReadI32(r, *v);
            records.emplace_back(m);
            pos += kMouseRecordSize;
        } else if (type == RC_KEY || type == RC_CHAR_KEY) {
            if (message.size() - pos < kKeyRecordSize) break;
            platform::ByteReader r(message.subspan(pos + 1));
            KeyRecord k;
            k.type = type;
            r.ReadU8(k.character);
            r.ReadU8(k.down);
            ReadI32(r, k.keyCode);
            ReadI32(r, k.modifiers);
            records.emplace_back(k);
            pos += kKeyRecordSize;
        } else {
            if (wrongType) *wrongType = true;
            break;
        }
    }
    return records;
}

KeyRecord CtrlAltDelRecord() { return KeyRecord{RC_KEY, 0x2E, 1, 127, kModCtrl | kModAlt}; }

KeyRecord WindowsKeyRecord(bool down) {
    return KeyRecord{RC_KEY, 0, static_cast<std::uint8_t>(down ? 1 : 0), 91, 0};
}

std::array<KeyRecord, 3> FocusLossRecords(std::int32_t lastModifiers) {
    return {KeyRecord{RC_KEY, 17, 0, 17, lastModifiers}, KeyRecord{RC_KEY, 17, 0, 16, lastModifiers},
            KeyRecord{RC_KEY, 17, 0, 18, lastModifiers}};
}

}  // namespace rc
