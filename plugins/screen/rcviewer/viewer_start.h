// The viewer's start values: what Init's record says about remote control, the annotation
// tools, closing, docking and the caption, read once and kept as plain values.
//
// The in-memory record is plugin::ViewerStartParams (pointer-sized first field). A Java host
// hands over the 32-bit layout of the same record (44 bytes: the pointer at 0, the four
// permission bytes at 4 to 7, the caption field at 8), which is read into the in-memory form
// before Init.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "plugins/common/plugin_blocks.h"

namespace rcviewer {

// The 32-bit layout that a Java host passes to Initialize.
inline constexpr std::size_t kJavaRecordSize = 44;
inline constexpr std::size_t kJavaFlagsOffset = 4;
inline constexpr std::size_t kJavaCaptionOffset = 8;

// The caption holds at most this many characters.
inline constexpr std::size_t kCaptionMax = 32;

struct ViewerStart {
    bool remoteControl = false;
    bool whiteBoard = false;
    bool close = true;  // no record: the user may close the viewer
    bool docked = false;
    std::string caption;  // Windows-1252; empty unless the record's begins printable
};

// The values of a record; the defaults for none.
ViewerStart ReadStart(const plugin::ViewerStartParams* params);

// The in-memory record for a 32-bit record of a Java host: the flags and the caption (cut at
// its field's end and NUL-ended). A shorter array gives what it holds; the rest stays zero.
void FillFromJavaRecord(std::span<const std::uint8_t> bytes, plugin::ViewerStartParams& params);

}  // namespace rcviewer
