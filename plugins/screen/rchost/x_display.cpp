#include "plugins/screen/rchost/x_display.h"

#include <mutex>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace rchost {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Take(T* reply) {
    return Reply<T>(reply, &std::free);
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::Open(const char* name) {
    int screenNumber = 0;
    xcb_connection_t* connection = nullptr;
    {
        // libXau, which the connect asks for the authority file, keeps it in a static buffer:
        // the host's threads connect one at a time.
        static std::mutex connecting;
        std::lock_guard<std::mutex> lock(connecting);
        connection = xcb_connect(name, &screenNumber);
    }
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XDisplay>(new XDisplay(connection, it.data, screenNumber));
}

XDisplay::XDisplay(xcb_connection_t* connection, xcb_screen_t* screen, int screenNumber)
    : connection_(connection), screen_(screen), screenNumber_(screenNumber) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == screen_->root_depth) {
            imageBits_ = it.data->bits_per_pixel;
            scanlinePad_ = it.data->scanline_pad;
        }
    }
}

XDisplay::~XDisplay() { xcb_disconnect(connection_); }

ScreenRect XDisplay::TheScreen() const {
    // The root's size now: the setup block keeps the size the server started with.
    ScreenRect root{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
    if (auto geometry = Take(xcb_get_geometry_reply(
            connection_, xcb_get_geometry(connection_, Root()), nullptr))) {
        root.width = geometry->width;
        root.height = geometry->height;
    }
    auto reply = Take(xcb_randr_get_monitors_reply(
        connection_, xcb_randr_get_monitors(connection_, Root(), 1), nullptr));
    if (!reply) return root;
    std::optional<ScreenRect> first;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const ScreenRect r{it.data->x, it.data->y, it.data->width, it.data->height};
        if (r.width <= 0 || r.height <= 0) continue;
        if (it.data->primary) return r;
        if (!first) first = r;
    }
    return first.value_or(root);
}

SourceFormat XDisplay::RootFormat() const {
    SourceFormat f;
    f.depth = screen_->root_depth;
    f.pixelBytes = imageBits_ <= 8 ? 1 : imageBits_ <= 16 ? 2 : 4;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen_->root_visual) continue;
            f.indexed = v.data->_class == XCB_VISUAL_CLASS_PSEUDO_COLOR ||
                        v.data->_class == XCB_VISUAL_CLASS_STATIC_COLOR ||
                        v.data->_class == XCB_VISUAL_CLASS_GRAY_SCALE ||
                        v.data->_class == XCB_VISUAL_CLASS_STATIC_GRAY;
            f.redMask = v.data->red_mask;
            f.greenMask = v.data->green_mask;
            f.blueMask = v.data->blue_mask;
        }
    }
    if (f.indexed) {
        std::uint32_t pixels[256];
        for (std::uint32_t i = 0; i < 256; ++i) pixels[i] = i;
        auto colors = Take(xcb_query_colors_reply(
            connection_, xcb_query_colors(connection_, screen_->default_colormap, 256, pixels),
            nullptr));
        if (colors) {
            const xcb_rgb_t* rgb = xcb_query_colors_colors(colors.get());
            const int n = xcb_query_colors_colors_length(colors.get());
            for (int i = 0; i < n && i < 256; ++i)
                f.colormap[i] = ((std::uint32_t{rgb[i].red} >> 8) << 16) |
                                ((std::uint32_t{rgb[i].green} >> 8) << 8) |
                                (std::uint32_t{rgb[i].blue} >> 8);
        }
    }
    return f;
}

std::unique_ptr<ShmCapture> ShmCapture::Create(const XDisplay& display, int width, int height) {
    if (width <= 0 || height <= 0 || display.Lost()) return nullptr;
    xcb_connection_t* c = display.Connection();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return nullptr;
    std::unique_ptr<ShmCapture> capture(new ShmCapture());
    capture->display_ = &display;
    capture->width_ = width;
    capture->height_ = height;
    const int bits = display.ImageBitsPerPixel();
    capture->pixelBytes_ = bits / 8;
    const int pad = display.ScanlinePad();
    capture->stride_ = (static_cast<std::size_t>(width) * bits + pad - 1) / pad * pad / 8;
    const std::size_t size = capture->stride_ * static_cast<std::size_t>(height);
    capture->shmId_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (capture->shmId_ < 0) return nullptr;
    void* at = shmat(capture->shmId_, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(capture->shmId_, IPC_RMID, nullptr);
        capture->shmId_ = -1;
        return nullptr;
    }
    capture->bits_ = static_cast<std::uint8_t*>(at);
    capture->segment_ = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, capture->segment_, capture->shmId_, 0));
    // Marked for removal at once: the segment goes when both sides have detached.
    shmctl(capture->shmId_, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        capture->segment_ = 0;
        return nullptr;
    }
    return capture;
}

ShmCapture::~ShmCapture() {
    if (segment_ != 0 && !display_->Lost()) {
        xcb_shm_detach(display_->Connection(), segment_);
        xcb_flush(display_->Connection());
    }
    if (bits_) shmdt(bits_);
}

bool ShmCapture::Grab(int x, int y) {
    xcb_connection_t* c = display_->Connection();
    xcb_generic_error_t* error = nullptr;
    auto reply = Take(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, display_->Root(), static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment_, 0),
        &error));
    if (error) std::free(error);
    return reply != nullptr;
}

}  // namespace rchost
