#include "plugins/webshare/browse_msg.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"

namespace webshare {
namespace {

// The header's values, written in order after the first two bytes.
struct Header {
    std::int32_t type = 0;
    std::int32_t stringA = 0;
    std::int32_t stringB = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
    std::int32_t subValue = 0;
    std::int32_t docIndex = 0;
    std::int32_t docCount = 0;
    std::int32_t element = 0;
};

// A string to place at 46 + offset.
struct Placed {
    std::size_t offset;
    std::string_view text;
};

// Header, zeroed string area of `stringBytes`, the strings, and the closing 0 byte.
Bytes Build(const Header& h, std::size_t stringBytes, std::initializer_list<Placed> strings) {
    const std::size_t total = kBrowseHeaderSize + stringBytes + 1;
    platform::ByteWriter w;
    w.PutU8(0);
    w.PutU8(kBrowseVersion);
    for (const std::int32_t v : {h.type, static_cast<std::int32_t>(total), h.stringA, h.stringB,
                                 h.value1, h.value2, h.value3, h.subValue, h.docIndex,
                                 h.docCount, h.element})
        w.PutU32(static_cast<std::uint32_t>(v));
    Bytes bytes = w.Take();
    bytes.resize(total, 0);
    for (const Placed& s : strings)
        std::memcpy(bytes.data() + kBrowseHeaderSize + s.offset, s.text.data(), s.text.size());
    return bytes;
}

std::int32_t Int(std::size_t v) { return static_cast<std::int32_t>(v); }

// A (the address) then B (the window name, when there is one) from offset `at`.
Bytes BuildDocument(Header h, const DocumentRef& doc, std::size_t at,
                    std::initializer_list<Placed> before = {}) {
    h.stringA = Int(at);
    std::size_t end = at + doc.address.size() + 1;
    h.stringB = doc.name.empty() ? 0 : Int(end);
    if (!doc.name.empty()) end += doc.name.size() + 1;
    h.docIndex = doc.index;
    h.docCount = doc.count;
    std::vector<Placed> strings(before);
    strings.push_back({at, doc.address});
    if (!doc.name.empty()) strings.push_back({at + doc.address.size() + 1, doc.name});
    Bytes bytes = Build(h, end, {});
    for (const Placed& s : strings)
        std::memcpy(bytes.data() + kBrowseHeaderSize + s.offset, s.text.data(), s.text.size());
    return bytes;
}

bool KnownType(std::int32_t type) {
    switch (type) {
        case BM_URL:
        case BM_SIZE:
        case BM_SCROLL:
        case BM_CLICK:
        case BM_FAVORITE:
        case BM_TEXT:
        case BM_TEXTAREA:
        case BM_SELECT:
        case BM_FRAMES_REQUEST:
        case BM_FRAME_ENTRY:
        case BM_FRAMES_CLEAR:
        case BM_KEEP_OPEN:
        case BM_READY:
        case BM_RESYNC:
            return true;
        default:
            return false;
    }
}

// The string at 46 + offset, terminated within the message; nullopt otherwise.
std::optional<std::string> StringAt(std::span<const std::uint8_t> message, std::int32_t offset) {
    if (offset < 0) return std::nullopt;
    const std::size_t start = kBrowseHeaderSize + static_cast<std::size_t>(offset);
    if (start >= message.size()) return std::nullopt;
    const auto first = message.begin() + static_cast<std::ptrdiff_t>(start);
    const auto nul = std::find(first, message.end(), std::uint8_t{0});
    if (nul == message.end()) return std::nullopt;
    return std::string(first, nul);
}

}  // namespace

Bytes BuildBareMsg(std::int32_t type, std::int32_t subValue) {
    Header h;
    h.type = type;
    h.subValue = subValue;
    return Build(h, 0, {});
}

Bytes BuildUrlMsg(std::string_view address) {
    Header h;
    h.type = BM_URL;
    return Build(h, address.size() + 1, {{0, address}});
}

Bytes BuildSizeMsg(std::int32_t width, std::int32_t height) {
    Header h;
    h.type = BM_SIZE;
    h.value1 = width;
    h.value2 = height;
    return Build(h, 0, {});
}

Bytes BuildScrollMsg(const DocumentRef& doc, std::int32_t top, std::int32_t left) {
    Header h;
    h.type = BM_SCROLL;
    h.value1 = top;
    h.value2 = left;
    return BuildDocument(h, doc, 0);
}

Bytes BuildClickMsg(const DocumentRef& doc, std::int32_t element) {
    Header h;
    h.type = BM_CLICK;
    h.element = element;
    return BuildDocument(h, doc, 0);
}

Bytes BuildTextMsg(std::int32_t type, std::string_view value, const DocumentRef& doc,
                   std::int32_t element) {
    Header h;
    h.type = type;
    h.element = element;
    return BuildDocument(h, doc, 2 * value.size() + 1, {{0, value}});
}

Bytes BuildSelectMsg(std::string_view list, const DocumentRef& doc, std::int32_t element) {
    Header h;
    h.type = BM_SELECT;
    h.docIndex = doc.index;
    h.docCount = doc.count;
    h.element = element;
    return Build(h, list.size() + 1, {{0, list}});
}

Bytes BuildFrameEntryMsg(const DocumentRef& doc) {
    Header h;
    h.type = BM_FRAME_ENTRY;
    h.value3 = 1;
    h.subValue = kFrameEntrySubValue;
    return BuildDocument(h, doc, 0);
}

Bytes BuildFrameEndMsg(std::int32_t docIndex, std::int32_t docCount) {
    Header h;
    h.type = BM_FRAME_ENTRY;
    h.subValue = kFrameEntrySubValue;
    h.docIndex = docIndex;
    h.docCount = docCount;
    return Build(h, 0, {});
}

Bytes BuildFavoriteMsg(std::string_view folder, std::string_view title, std::string_view address) {
    Header h;
    h.type = BM_FAVORITE;
    h.value1 = 0;
    h.value2 = Int(folder.size() + 1);
    h.value3 = Int(folder.size() + title.size() + 2);
    return Build(h, folder.size() + title.size() + address.size() + 3,
                 {{0, folder},
                  {static_cast<std::size_t>(h.value2), title},
                  {static_cast<std::size_t>(h.value3), address}});
}

std::optional<SBrowseMsg> ReadBrowseMsg(std::span<const std::uint8_t> message) {
    if (message.size() < kBareMsgSize || message[kOffVersion] != kBrowseVersion)
        return std::nullopt;
    platform::ByteReader r(message.subspan(kOffType));
    std::uint32_t v[11] = {};
    for (auto& value : v) r.ReadU32(value);
    if (!r.Ok()) return std::nullopt;
    const auto at = [&](int i) { return static_cast<std::int32_t>(v[i]); };
    if (static_cast<std::uint32_t>(at(1)) != message.size()) return std::nullopt;

    SBrowseMsg m;
    m.type = at(0);
    const std::int32_t offsetA = at(2);
    const std::int32_t offsetB = at(3);
    m.value1 = at(4);
    m.value2 = at(5);
    m.value3 = at(6);
    m.subValue = at(7);
    m.docIndex = at(8);
    m.docCount = at(9);
    m.element = at(10);
    if (!KnownType(m.type) || m.docIndex < 0 || m.docCount < 0 || m.element < 0)
        return std::nullopt;

    const auto documentStrings = [&]() {
        auto a = StringAt(message, offsetA);
        if (!a) return false;
        m.stringA = std::move(*a);
        if (offsetB != 0) {
            m.stringB = StringAt(message, offsetB);
            if (!m.stringB) return false;
        }
        return true;
    };
    switch (m.type) {
        case BM_URL: {
            auto a = StringAt(message, offsetA);
            if (!a) return std::nullopt;
            m.stringA = std::move(*a);
            break;
        }
        case BM_SELECT: {
            auto list = StringAt(message, offsetA);
            if (!list) return std::nullopt;
            m.value = std::move(*list);
            break;
        }
        case BM_TEXT:
        case BM_TEXTAREA: {
            auto value = StringAt(message, 0);
            if (!value || !documentStrings()) return std::nullopt;
            m.value = std::move(*value);
            break;
        }
        case BM_SCROLL:
        case BM_CLICK:
            if (!documentStrings()) return std::nullopt;
            break;
        case BM_FRAME_ENTRY:
            if (m.value3 != 0 && !documentStrings()) return std::nullopt;
            break;
        case BM_FAVORITE: {
            auto folder = StringAt(message, m.value1);
            auto title = StringAt(message, m.value2);
            auto address = StringAt(message, m.value3);
            if (!folder || !title || !address) return std::nullopt;
            m.folder = std::move(*folder);
            m.title = std::move(*title);
            m.address = std::move(*address);
            break;
        }
        default:
            break;  // bare messages carry no strings
    }
    return m;
}

}  // namespace webshare
