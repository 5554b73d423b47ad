#include "plugins/filexfer/engine/old_layout.h"

#include <algorithm>
#include <cstring>

namespace ftx {
namespace {

// One old record shape: its whole length and the blocks that move between the layouts.
struct Move {
    std::size_t oldAt, newAt, width;
};
struct Shape {
    std::uint32_t type;
    std::size_t oldLength;
    std::size_t newLength;  // 0: keeps its length when narrowed
    Move moves[2];
    int moveCount;
    std::size_t paths[2];  // paths that must fit 260 (new offsets)
    int pathCount;
};

constexpr std::size_t H = kRfoHeadSize;
const Shape kShapes[] = {
    {GET_DRIVES, H + 287, 0, {}, 0, {}, 0},
    {GET_DRIVES_RESP, H + 1104, 0, {}, 0, {}, 0},
    {FIND_FILES, H + 272, 300, {{288, 548, 12}}, 1, {28}, 1},
    {CREATE_DIR, H + 276, 304, {{288, 548, 20}}, 1, {28}, 1},
    {SET_VOL_LABEL, H + 520, 548, {{288, 548, 260}}, 1, {28, 548}, 2},
    {SET_VOL_LABEL_RESP, H + 520, 548, {{288, 548, 260}}, 1, {28, 548}, 2},
    {CREATE_DIR_RESP, H + 584, 612, {{288, 548, 324}}, 1, {28}, 1},
    {REMOVE_DIR_RESP, H + 272, 300, {{292, 548, 8}}, 1, {28}, 1},
    {MOVE_FILEEX, H + 524, 0, {{288, 548, 260}, {548, 1068, 4}}, 2, {28, 548}, 2},
    {MOVE_FILEEX_RESP, H + 840, 0, {{288, 548, 260}, {548, 1068, 320}}, 2, {28, 548}, 2},
};

const Shape* ShapeOf(std::uint32_t type) {
    for (const Shape& s : kShapes)
        if (s.type == type) return &s;
    return nullptr;
}

}  // namespace

bool WidenRfoRecord(RfoRecord& r) {
    const Shape* s = ShapeOf(r.Type());
    if (s == nullptr || r.length != s->oldLength) return false;
    if (s->moveCount > 0) {
        std::vector<std::uint8_t> wide(kRfoRecordMax, 0);
        std::copy_n(r.bytes.begin(), 288, wide.begin());
        for (int i = 0; i < s->moveCount; ++i) {
            const Move& m = s->moves[i];
            if (m.oldAt + m.width <= r.length)
                std::memcpy(wide.data() + m.newAt, r.bytes.data() + m.oldAt, m.width);
        }
        // An old path field must end inside its 260 bytes; one that does not is marked
        // unterminated in the wide record too, so that the record's checks refuse it.
        for (int i = 0; i < s->pathCount; ++i) {
            const std::size_t oldAt = i == 0 ? 28 : 288;
            const auto begin = r.bytes.begin() + oldAt;
            if (std::find(begin, begin + 260, 0) == begin + 260)
                std::fill_n(wide.begin() + s->paths[i], kPathField, 0xFF);
        }
        r.bytes = wide;
    }
    if (r.Type() == GET_DRIVES_RESP) r.SetText(rfo::kDrvFsName, 260, "OLDMODE");
    // Today's length of the type.
    switch (r.Type()) {
        case FIND_FILES: r.length = rfo::kFindLength; break;
        case CREATE_DIR: r.length = rfo::kMkdirLength; break;
        case SET_VOL_LABEL:
        case SET_VOL_LABEL_RESP: r.length = rfo::kLabelLength; break;
        case CREATE_DIR_RESP: r.length = rfo::kMkdirRespLength; break;
        case REMOVE_DIR_RESP: r.length = rfo::kRmdirRespLength; break;
        case MOVE_FILEEX: r.length = rfo::kMoveLength; break;
        case MOVE_FILEEX_RESP: r.length = rfo::kMoveRespLength; break;
        case GET_DRIVES: r.length = rfo::kDrivesLength; break;
        case GET_DRIVES_RESP: r.length = kRfoRecordMax; break;
        default: break;
    }
    return true;
}

bool NarrowRfoRecord(RfoRecord& r) {
    const Shape* s = ShapeOf(r.Type());
    if (s == nullptr || s->moveCount == 0) return true;
    std::string text;
    for (int i = 0; i < s->pathCount; ++i)
        if (!r.Text(s->paths[i], 260, text)) return false;
    std::vector<std::uint8_t> narrow(kRfoRecordMax, 0);
    std::copy_n(r.bytes.begin(), 288, narrow.begin());
    for (int i = s->moveCount - 1; i >= 0; --i) {
        const Move& m = s->moves[i];
        std::memcpy(narrow.data() + m.oldAt, r.bytes.data() + m.newAt, m.width);
    }
    narrow.resize(std::max(narrow.size(), r.bytes.size()));
    r.bytes = narrow;
    if (s->newLength != 0) r.length = s->newLength;
    return true;
}

}  // namespace ftx
