// The host's connections to the X server that DISPLAY names, and what the scanner reads
// through one: "the screen" (the RandR primary monitor, else the first monitor, else the
// root), the pixel format of the root's images, and captures of the root through MIT-SHM.
//
// Each user of X opens its own XDisplay; errors come back per request, and a lost connection
// makes every later call fail (Lost()), never the process end.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/screen/rchost/pixel_format.h"

namespace rchost {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

class XDisplay {
  public:
    // Null when no connection can be made (name null: DISPLAY).
    static std::unique_ptr<XDisplay> Open(const char* name = nullptr);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    xcb_connection_t* Connection() const { return connection_; }
    xcb_screen_t* Screen() const { return screen_; }
    xcb_window_t Root() const { return screen_->root; }
    int ScreenNumber() const { return screenNumber_; }
    bool Lost() const { return xcb_connection_has_error(connection_) != 0; }

    // The screen rectangle in root coordinates.
    ScreenRect TheScreen() const;
    // The root's pixel format (and the colormap of an indexed display).
    SourceFormat RootFormat() const;
    // Bits per pixel and scanline pad of images of the root's depth.
    int ImageBitsPerPixel() const { return imageBits_; }
    int ScanlinePad() const { return scanlinePad_; }

  private:
    XDisplay(xcb_connection_t* connection, xcb_screen_t* screen, int screenNumber);

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    int screenNumber_;
    int imageBits_ = 32;
    int scanlinePad_ = 32;
};

// A shared-memory image of a fixed size, filled from the root with ShmGetImage.
class ShmCapture {
  public:
    // Null when the server has no MIT-SHM or the segment cannot be made.
    static std::unique_ptr<ShmCapture> Create(const XDisplay& display, int width, int height);
    ~ShmCapture();
    ShmCapture(const ShmCapture&) = delete;
    ShmCapture& operator=(const ShmCapture&) = delete;

    // Copies the root's area at (x, y) of the image's size into the image. False on an X
    // error (the area is not inside the root) or a lost connection.
    bool Grab(int x, int y);

    std::uint8_t* Bits() const { return bits_; }
    std::size_t Stride() const { return stride_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int PixelBytes() const { return pixelBytes_; }

  private:
    ShmCapture() = default;

    const XDisplay* display_ = nullptr;
    std::uint32_t segment_ = 0;
    int shmId_ = -1;
    std::uint8_t* bits_ = nullptr;
    std::size_t stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    int pixelBytes_ = 4;
};

}  // namespace rchost
