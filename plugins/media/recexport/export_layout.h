// The composed picture's geometry: the canvas holds the screen at the top left, the video
// area beside it (or over its right edge), and the chat band across the bottom.
#pragma once

#include <cstdint>

namespace recexport {

// The 24-bit row length of a width, in pixels: ((w x 24 + 31) / 32 x 4) / 3.
int Wr(int width);

// Columns and rows of the video area for n users (16 at most get a tile).
struct Grid {
    int columns = 0;
    int rows = 0;
};
Grid VideoGrid(int users);

// Tile position (column, row) of tile number 1 to 16; {-1, -1} for any other.
struct TileCell {
    int column = -1;
    int row = -1;
};
TileCell TileCellOf(int tile);
inline constexpr int kMaxVideoTiles = 16;

// The largest canvas, in bytes.
inline constexpr std::uint64_t kMaxCanvasBytes = 256ull << 20;
// The chat band's height beside a picture, and the chat-only canvas.
inline constexpr int kChatBandHeight = 80;
inline constexpr int kChatOnlyWidth = 352;
inline constexpr int kChatOnlyHeight = 288;

struct LayoutInput {
    bool screen = false;  // wanted and seen
    bool video = false;   // wanted and seen
    bool chat = false;    // wanted and seen
    bool overlap = false;
    bool roundToFour = false;  // the chosen codec wants a width that is a multiple of 4
    int screenWidth = 0;       // the largest screen
    int screenHeight = 0;
    int videoWidth = 0;  // the video area
    int videoHeight = 0;
};

struct CanvasLayout {
    int width = 0;
    int height = 0;
    int videoX = 0;
    int bandWidth = 0;
    int bandHeight = 0;  // 0 without chat
};

CanvasLayout LayOut(const LayoutInput& in);

}  // namespace recexport
