// The payload of a drag of file lists between the file manager's computer windows: the
// computer and folder the drag starts in, the window it starts in (an id that only this
// process can resolve), a word of the drag source's own, and the full paths of the items
// dragged (none when a whole folder is dragged). Packed, in this order:
//   drag computer (NUL-terminated), drag window (u32), drag folder (NUL-terminated),
//   source word (u32), each selected path (NUL-terminated), an empty text (one NUL).
// The block is sized to what it carries. The reader takes nothing from beyond the data:
// every text must end inside it, and the empty text must be there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ftx {

struct SDragPayload {
    std::string dragComputer;
    std::uint32_t dragWindow = 0;
    std::string dragFolder;
    std::uint32_t sourceWord = 0;
    std::vector<std::string> selection;

    bool operator==(const SDragPayload&) const = default;
};

// Texts holding a NUL cannot be carried: nullopt.
std::optional<std::vector<std::uint8_t>> BuildDragPayload(const SDragPayload& payload);
// Nullopt for a payload that does not hold every field.
std::optional<SDragPayload> ReadDragPayload(std::span<const std::uint8_t> bytes);

}  // namespace ftx
