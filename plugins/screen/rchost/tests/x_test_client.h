// A test's own client of the host display: draws known content on a root, reads the root back
// with GetImage, and runs the X tools the tests need (xrandr).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugins/screen/common/picture_model.h"

namespace rchosttest {

class XTestClient {
  public:
    // The display and screen that `name` names (":n" or ":n.s").
    explicit XTestClient(const std::string& name);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool Ok() const { return connection_ && !xcb_connection_has_error(connection_); }
    xcb_connection_t* Connection() const { return connection_; }
    xcb_screen_t* Screen() const { return screen_; }
    int Depth() const { return screen_->root_depth; }

    // Fills a rectangle of the root with random pixel values (random bytes per pixel).
    void DrawRandom(int x, int y, int width, int height, std::mt19937& random);
    // Sets one pixel of the root to a value that differs from its current one.
    void FlipPixel(int x, int y);
    // The root's pixels in the area as 0xRRGGBB.
    std::vector<std::uint32_t> ReadRgb(int x, int y, int width, int height);
    // The root's raw pixel values in the area (1, 2 or 4 bytes each widened to 32 bits).
    std::vector<std::uint32_t> ReadPixels(int x, int y, int width, int height);
    // Sets the root's cursor to a glyph of the core cursor font under an XFixes name, and
    // puts the pointer at (x, y).
    void SetRootCursor(std::uint16_t glyph, const char* name, int x = 400, int y = 300);
    // The pointer's buttons in their logical order; SetPointerMapping replaces it (the same
    // length).
    std::vector<std::uint8_t> PointerMapping();
    bool SetPointerMapping(const std::vector<std::uint8_t>& map);

  private:
    int PixelBytes() const;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
};

// Counts the bells rung on a display: the X server reports every bell of the core keyboard,
// the core Bell request's included, as an XKB bell notification to clients that ask for it.
class BellWatch {
  public:
    explicit BellWatch(const std::string& name);
    ~BellWatch();
    BellWatch(const BellWatch&) = delete;
    BellWatch& operator=(const BellWatch&) = delete;

    bool Ok() const { return ok_; }
    // The bells rung since the watch began, with what has come in so far.
    int Count();

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t firstEvent_ = 0;
    bool ok_ = false;
    int bells_ = 0;
};

// The model's picture as 0xRRGGBB, row by row.
std::vector<std::uint32_t> PictureRgb(const rc::PictureModel& model);

// Runs a program with arguments and DISPLAY set to `display`; its exit status.
int RunTool(const std::string& display, const std::vector<std::string>& argv);

}  // namespace rchosttest
