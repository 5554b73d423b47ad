#include "plugins/screen/rcviewer/viewer_start.h"

#include <algorithm>

namespace rcviewer {

ViewerStart ReadStart(const plugin::ViewerStartParams* params) {
    ViewerStart start;
    if (params == nullptr) return start;
    start.remoteControl = params->remoteControl != 0;
    start.whiteBoard = params->whiteBoard != 0;
    start.close = params->close != 0;
    start.docked = params->docked != 0;
    // The caption counts only when it begins with a printable character.
    const auto first = static_cast<unsigned char>(params->caption[0]);
    if (first >= 0x20 && first != 0x7F) {
        const char* begin = params->caption;
        const char* end = std::find(begin, begin + std::min(kCaptionMax, sizeof(params->caption)),
                                    '\0');
        start.caption.assign(begin, end);
    }
    return start;
}

void FillFromJavaRecord(std::span<const std::uint8_t> bytes, plugin::ViewerStartParams& params) {
    auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < bytes.size() ? bytes[i] : 0; };
    params.remoteControl = byteAt(kJavaFlagsOffset);
    params.whiteBoard = byteAt(kJavaFlagsOffset + 1);
    params.close = byteAt(kJavaFlagsOffset + 2);
    params.docked = byteAt(kJavaFlagsOffset + 3);
    std::fill(std::begin(params.caption), std::end(params.caption), '\0');
    for (std::size_t i = 0; i + 1 < plugin::kViewerCaptionFieldSize; ++i) {
        const std::uint8_t c = byteAt(kJavaCaptionOffset + i);
        if (c == 0) break;
        params.caption[i] = static_cast<char>(c);
    }
}

}  // namespace rcviewer
