#include "plugins/sysinfo/user/collector_text.h"

#include "platform/codepage.h"

namespace sysinfo {
namespace {

// The length of the UTF-8 sequence a lead byte opens; 1 for a byte that opens none.
std::size_t SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string ShownText(std::string_view utf8, std::size_t maxChars) {
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size() && out.size() < maxChars) {
        std::size_t length = SequenceLength(static_cast<unsigned char>(utf8[pos]));
        // A broken sequence costs one byte, so that the next lead byte is found again.
        if (length > utf8.size() - pos) length = 1;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(utf8[pos + i]) & 0xC0) != 0x80) length = 1;
        }
        const auto converted = platform::Utf8ToCp1252(utf8.substr(pos, length));
        out += converted && converted->size() == 1 ? converted->front() : '?';
        pos += length;
    }
    return out;
}

}  // namespace sysinfo
