// libviewportkit.so: the viewport frame on the shared PC (the frame around the shared area,
// its drag bar and Settings menu, the drawing overlay and its tools window). rchost links
// against it and calls these exports by name.
//
// The frame lives on the GUI thread of the process's QApplication. The exports may be called
// from any thread: StartZqViewport, StopZqViewport and EnableZqViewportCloseBtn run on the GUI
// thread and wait for it within a bound; SetVPSizeAndColorAndFreeze and ProcessMouseMsg queue
// copies of their arguments to it and return. Without a QApplication or an X display
// StartZqViewport refuses with 0 and the host runs without a frame.
#pragma once

#include <cstdint>

#define VIEWPORTKIT_API extern "C" __attribute__((visibility("default")))

// The font of a text record as rchost hands it over: the fields of Win32's LOGFONTA, in its
// order (the face name NUL-terminated within its 32 bytes).
struct tagLOGFONTA {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

// What rchost reads of the frame, on any thread: the viewport rectangle (screen coordinates,
// measured from the screen's top-left corner), whether the frame is in full screen, and the X
// ids of its windows (0 for one that does not exist), so that masking and the picker skip them.
struct ZqViewportState {
    std::int32_t exists = 0;
    std::int32_t fullScreen = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::uint32_t dragWindow = 0;
    std::uint32_t viewportWindow = 0;
    std::uint32_t drawingWindow = 0;
    std::uint32_t toolsWindow = 0;
    std::uint32_t borderWindows[4] = {0, 0, 0, 0};
};

// Builds and shows the frame; 1 when it stands, 0 (nothing built) without a GUI. hostWindow is
// a platform window handle as a pointer (null: no private messages).
VIEWPORTKIT_API int StartZqViewport(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height, std::int32_t regionMode,
                                    std::int32_t bitsPerPixel, std::int32_t scanRate,
                                    std::int32_t broadcasting, std::int32_t acceleration,
                                    std::int32_t layered, std::int32_t serviceMode,
                                    void* hostWindow);
VIEWPORTKIT_API void StopZqViewport();
VIEWPORTKIT_API void EnableZqViewportCloseBtn();
VIEWPORTKIT_API void SetVPSizeAndColorAndFreeze(std::int32_t width, std::int32_t height,
                                                std::int32_t bitsPerPixel);
// One stroke record of a viewer, drawn with that sender's own pen state. x, y are overlay
// coordinates (the picture's, plus the capture origin in application sharing); font and text
// belong to a text record (tool 5, message 513): text holds textLength bytes and is read up to
// its NUL within them. Queued to the GUI thread; nothing happens while no frame exists.
VIEWPORTKIT_API void ProcessMouseMsg(const char* sender, std::int32_t tool, std::int32_t colour,
                                     std::int32_t thickness, std::uint32_t message,
                                     std::uint32_t keyFlags, std::int32_t x, std::int32_t y,
                                     const tagLOGFONTA* font, const char* text,
                                     std::int32_t textLength);
VIEWPORTKIT_API std::int32_t RNIGetCompatibleVersion();
// The frame's state as above; all zeros while no frame exists.
VIEWPORTKIT_API void GetZqViewportState(ZqViewportState* state);
