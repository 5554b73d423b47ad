#include "plugins/screen/rchost/tests/x_test_client.h"

#include <spawn.h>
#include <xcb/xfixes.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <sys/wait.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace rchosttest {
namespace {

std::uint32_t To8(std::uint32_t v, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    v = (v & mask) >> shift;
    return width >= 8 ? v >> (width - 8) : v * 255 / ((1u << width) - 1);
}

}  // namespace

XTestClient::XTestClient(const std::string& name) {
    int screenNumber = 0;
    connection_ = xcb_connect(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
}

XTestClient::~XTestClient() {
    if (connection_) xcb_disconnect(connection_);
}

BellWatch::BellWatch(const std::string& name) {
    connection_ = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
    if (!xkb || !xkb->present) return;
    firstEvent_ = xkb->first_event;
    // The server refuses every other XKB request until the client has asked to use it.
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
        xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr),
        &std::free);
    if (!use || !use->supported) return;
    const auto select = xcb_xkb_select_events_checked(
        connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
        XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection_, select),
                                                                    &std::free);
    ok_ = error == nullptr;
}

BellWatch::~BellWatch() {
    if (connection_) xcb_disconnect(connection_);
}

int BellWatch::Count() {
    if (!ok_) return 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto* xkb = reinterpret_cast<const xcb_xkb_bell_notify_event_t*>(event);
        if ((event->response_type & 0x7F) == firstEvent_ && xkb->xkbType == XCB_XKB_BELL_NOTIFY) ++bells_;
        std::free(event);
    }
    return bells_;
}

void XTestClient::SetRootCursor(std::uint16_t glyph, const char* name, int x, int y) {
    xcb_connection_t* c = connection_;
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c);
    xcb_create_glyph_cursor(c, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                            0xFFFF);
    xcb_xfixes_set_cursor_name(c, cursor, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::uint32_t value = cursor;
    xcb_change_window_attributes(c, screen_->root, XCB_CW_CURSOR, &value);
    xcb_warp_pointer(c, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::vector<std::uint8_t> XTestClient::PointerMapping() {
    std::unique_ptr<xcb_get_pointer_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_pointer_mapping_reply(connection_, xcb_get_pointer_mapping(connection_), nullptr),
        &std::free);
    if (!reply) return {};
    const std::uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
    return {map, map + xcb_get_pointer_mapping_map_length(reply.get())};
}

bool XTestClient::SetPointerMapping(const std::vector<std::uint8_t>& map) {
    std::unique_ptr<xcb_set_pointer_mapping_reply_t, decltype(&std::free)> reply(
        xcb_set_pointer_mapping_reply(
            connection_,
            xcb_set_pointer_mapping(connection_, static_cast<std::uint8_t>(map.size()), map.data()),
            nullptr),
        &std::free);
    return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
}

int XTestClient::PixelBytes() const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == screen_->root_depth) return it.data->bits_per_pixel / 8;
    return 4;
}

void XTestClient::DrawRandom(int x, int y, int width, int height, std::mt19937& random) {
    const int bytes = PixelBytes();
    const std::size_t stride = (static_cast<std::size_t>(width) * bytes + 3) / 4 * 4;
    std::vector<std::uint8_t> data(stride * static_cast<std::size_t>(height));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    if (bytes == 4)  // the unused top byte of a 24-bit pixel stays 0
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                if (screen_->root_depth == 24) data[stride * r + 4 * c + 3] = 0;
                if (screen_->root_depth == 30) data[stride * r + 4 * c + 3] &= 0x3F;
            }
    if (bytes == 2 && screen_->root_depth == 15)
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) data[stride * r + 2 * c + 1] &= 0x7F;
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc_,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0,
                  screen_->root_depth, static_cast<std::uint32_t>(data.size()), data.data());
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XTestClient::FlipPixel(int x, int y) {
    const std::uint32_t v = ReadPixels(x, y, 1, 1).at(0);
    const int bytes = PixelBytes();
    std::uint8_t data[4] = {};
    const std::uint32_t flipped = v ^ 0x1;
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(flipped >> (8 * i));
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc_, 1, 1,
                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0,
                  screen_->root_depth, 4, data);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::vector<std::uint32_t> XTestClient::ReadPixels(int x, int y, int width, int height) {
    std::vector<std::uint32_t> out;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                                          static_cast<std::int16_t>(x),
                                          static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(height), ~0u),
                            nullptr),
        &std::free);
    if (!image) return out;
    const int bytes = PixelBytes();
    const std::size_t stride =
        static_cast<std::size_t>(xcb_get_image_data_length(image.get())) / height;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    out.reserve(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const std::uint8_t* p = data + stride * r + static_cast<std::size_t>(c) * bytes;
            std::uint32_t v = 0;
            for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
            out.push_back(v);
        }
    return out;
}

std::vector<std::uint32_t> XTestClient::ReadRgb(int x, int y, int width, int height) {
    auto pixels = ReadPixels(x, y, width, height);
    xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen_->root_visual) visual = v.data;
    if (visual && visual->_class == XCB_VISUAL_CLASS_PSEUDO_COLOR) {
        std::uint32_t ids[256];
        for (std::uint32_t i = 0; i < 256; ++i) ids[i] = i;
        std::unique_ptr<xcb_query_colors_reply_t, decltype(&std::free)> colors(
            xcb_query_colors_reply(connection_,
                                   xcb_query_colors(connection_, screen_->default_colormap, 256, ids),
                                   nullptr),
            &std::free);
        const xcb_rgb_t* rgb = xcb_query_colors_colors(colors.get());
        for (auto& p : pixels)
            p = ((rgb[p & 0xFF].red >> 8) << 16) | ((rgb[p & 0xFF].green >> 8) << 8) |
                (rgb[p & 0xFF].blue >> 8);
        return pixels;
    }
    for (auto& p : pixels)
        p = (To8(p, visual->red_mask) << 16) | (To8(p, visual->green_mask) << 8) |
            To8(p, visual->blue_mask);
    return pixels;
}

std::vector<std::uint32_t> PictureRgb(const rc::PictureModel& model) {
    std::vector<std::uint32_t> out;
    if (!model.Format()) return out;
    for (int y = 0; y < model.Format()->captureHeight; ++y)
        for (int x = 0; x < model.Format()->captureWidth; ++x) out.push_back(model.Rgb(x, y));
    return out;
}

int RunTool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> env = {"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rchosttest
