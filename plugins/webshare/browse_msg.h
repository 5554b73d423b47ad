// SBrowseMsg, the one message of co-browsing on slot 5: a 46-byte little-endian header and the
// NUL-terminated 8-bit strings after it. The host sends the page address, the window size,
// scroll positions, clicks, typed text, list selections, the frame list and favourites; the
// attendee asks for the frame list or a resend. One builder per type and one reader, which
// refuses anything that the senders never make instead of trusting the peer's offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshare {

using Bytes = std::vector<std::uint8_t>;

// Message types.
inline constexpr std::int32_t BM_URL = 16;
inline constexpr std::int32_t BM_SIZE = 17;
inline constexpr std::int32_t BM_SCROLL = 18;
inline constexpr std::int32_t BM_CLICK = 20;
inline constexpr std::int32_t BM_FAVORITE = 22;
inline constexpr std::int32_t BM_TEXT = 24;
inline constexpr std::int32_t BM_TEXTAREA = 25;
inline constexpr std::int32_t BM_SELECT = 26;
inline constexpr std::int32_t BM_FRAMES_REQUEST = 29;
inline constexpr std::int32_t BM_FRAME_ENTRY = 30;
inline constexpr std::int32_t BM_FRAMES_CLEAR = 31;
inline constexpr std::int32_t BM_KEEP_OPEN = 32;
inline constexpr std::int32_t BM_READY = 33;
inline constexpr std::int32_t BM_RESYNC = 35;

// Header layout.
inline constexpr std::size_t kBrowseHeaderSize = 46;
inline constexpr std::size_t kBareMsgSize = kBrowseHeaderSize + 1;
inline constexpr std::size_t kOffVersion = 1;
inline constexpr std::size_t kOffType = 2;
inline constexpr std::size_t kOffLength = 6;
inline constexpr std::size_t kOffStringA = 10;
inline constexpr std::size_t kOffStringB = 14;
inline constexpr std::size_t kOffValue1 = 18;
inline constexpr std::size_t kOffValue2 = 22;
inline constexpr std::size_t kOffValue3 = 26;
inline constexpr std::size_t kOffSubValue = 30;
inline constexpr std::size_t kOffDocIndex = 34;
inline constexpr std::size_t kOffDocCount = 38;
inline constexpr std::size_t kOffElement = 42;
inline constexpr std::uint8_t kBrowseVersion = 1;

// What the sub-value holds in a frame entry and in the clear message.
inline constexpr std::int32_t kFrameEntrySubValue = 30;
inline constexpr std::int32_t kFramesClearSubValue = 33;

// Where a message concerns one document: its address and window name (empty: none), its
// index at the sender and the sender's number of documents.
struct DocumentRef {
    std::string address;
    std::string name;
    std::int32_t index = 0;
    std::int32_t count = 0;
};

// A read message: the header's values and the strings its type carries.
struct SBrowseMsg {
    std::int32_t type = 0;
    std::int32_t value1 = 0;  // width, scroll top
    std::int32_t value2 = 0;  // height, scroll left
    std::int32_t value3 = 0;  // frame entry flag
    std::int32_t subValue = 0;
    std::int32_t docIndex = 0;
    std::int32_t docCount = 0;
    std::int32_t element = 0;
    std::string stringA;                // address (URL, scroll, click, text, frame entry)
    std::optional<std::string> stringB; // window name, when its offset is not 0
    std::string value;                  // text (24, 25), selection list (26)
    std::string folder, title, address; // favourite (22)
};

Bytes BuildBareMsg(std::int32_t type, std::int32_t subValue = 0);
Bytes BuildUrlMsg(std::string_view address);
Bytes BuildSizeMsg(std::int32_t width, std::int32_t height);
Bytes BuildScrollMsg(const DocumentRef& doc, std::int32_t top, std::int32_t left);
Bytes BuildClickMsg(const DocumentRef& doc, std::int32_t element);
// type BM_TEXT or BM_TEXTAREA. The value comes first; A follows at 2n + 1, the gap zeroed and
// counted in the length, so that the message holds every byte the layout places.
Bytes BuildTextMsg(std::int32_t type, std::string_view value, const DocumentRef& doc,
                   std::int32_t element);
Bytes BuildSelectMsg(std::string_view list, const DocumentRef& doc, std::int32_t element);
Bytes BuildFrameEntryMsg(const DocumentRef& doc);
Bytes BuildFrameEndMsg(std::int32_t docIndex, std::int32_t docCount);
Bytes BuildFavoriteMsg(std::string_view folder, std::string_view title, std::string_view address);

// nullopt for a message the senders never make: shorter than 47 bytes, byte 1 not 1, a length
// field other than the size received, an unknown type, a string offset outside the message or
// a string not terminated within it, a negative document index, count or element index.
std::optional<SBrowseMsg> ReadBrowseMsg(std::span<const std::uint8_t> message);

}  // namespace webshare
