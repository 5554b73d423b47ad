/*
 * Decodes a feed record header byte by byte, so alignment and host byte order do not matter.
 */
#include "plugins/media/recexport/export_record.h"

#include <cstring>

namespace recexport {

ExportRecordHeader ReadExportRecordHeader(const char* raw) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(raw);
    ExportRecordHeader h;
    h.kind = b[0];
    h.channel = b[1];
    // Lowest byte first: E8 03 and six zeros give 1000.
    for (int i = 0; i < 8; ++i) h.time |= std::uint64_t{b[2 + i]} << (8 * i);
    const char* text = raw + kExportHeaderFixedSize;
    h.sender.assign(text, ::strnlen(text, kMaxSenderText));
    return h;
}

}  // namespace recexport
