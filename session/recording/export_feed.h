// The export feed: what the recording-export plug-in (slot 6) receives through ReceiveMsg while
// a local recording is exported. Its sender argument points to a record header:
//
//   byte 0     kind: 0 a record of pass 1, 1 a record of pass 2, 2 the end of pass 1,
//              3 the end of the export
//   byte 1     the record's channel (1, 2, 3 or 10)
//   bytes 2-9  the record's time in ms (kind 2: the recording's duration; kind 3: 0)
//   then       the sender's user id, NUL-terminated (empty for chat)
//
// The data is the record's payload; for chat the display name and the text, each
// NUL-terminated; for kinds 2 and 3 the record header itself with length 1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "session/wire/link_message.h"

namespace netsession {

class PluginHost;

inline constexpr std::uint8_t kFeedPassOne = 0;
inline constexpr std::uint8_t kFeedPassTwo = 1;
inline constexpr std::uint8_t kFeedPassOneEnd = 2;
inline constexpr std::uint8_t kFeedExportEnd = 3;

struct ExportFeedItem {
    std::vector<std::uint8_t> header;  // the record header (the sender argument)
    std::vector<std::uint8_t> data;    // empty for kinds 2 and 3, which pass the header
    bool headerAsData = false;         // kinds 2 and 3: the data is the header, length 1
};

// The feed item of a message for slot 6: a recorded message of channel 1, 2, 3 or 10 (id 0 or
// 3 in pass 1, 1510 in pass 2), or the notices 1508 (its 8-byte body the duration) and 1509.
// None for anything else.
std::optional<ExportFeedItem> BuildExportFeedItem(const _CLINK& message);

// The plug-in host's feed for slot 6: hands the item to the running plug-in's ReceiveMsg.
void FeedExportPlugin(PluginHost& host, ClinkPtr message);

}  // namespace netsession
