// Reply records as the remote-file-operations engine hands them to the file manager, built
// field by field for tests, the benchmark and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/filexfer/engine/rfo_record.h"

namespace ftx::testing {

struct FindItem {
    std::string path;
    std::uint32_t attributes = 0x80;
    std::uint64_t size = 0;
    std::uint64_t write = 0;
    std::uint32_t reserved0 = 0, reserved1 = 0;
};

inline void PutItem(RfoRecord& r, std::size_t at, const FindItem& item) {
    auto b = r.Span();
    PutU32(b, at + find::kAttributes, item.attributes);
    PutU64(b, at + find::kCreation, item.write);
    PutU64(b, at + find::kAccess, item.write);
    PutU64(b, at + find::kWrite, item.write);
    PutU32(b, at + find::kSizeHigh, static_cast<std::uint32_t>(item.size >> 32));
    PutU32(b, at + find::kSizeLow, static_cast<std::uint32_t>(item.size));
    PutU32(b, at + find::kReserved0, item.reserved0);
    PutU32(b, at + find::kReserved1, item.reserved1);
    PutText(b, at + find::kName, 260, item.path);
}

// A FIND_FILES_RESP: the items, then (for a status other than 0) the summary of `folder`.
inline std::unique_ptr<RfoRecord> FindReply(std::uint32_t status, const std::vector<FindItem>& items,
                                            const std::string& folder = {}, std::uint32_t mode = 1,
                                            std::uint32_t depthLeft = 1, std::uint32_t freeClusters = 0,
                                            std::uint32_t value = 0) {
    auto r = std::make_unique<RfoRecord>();
    std::vector<FindItem> all = items;
    if (status != kRfoMore) {
        FindItem summary;
        summary.path = folder;
        summary.attributes = 0;
        summary.size = std::uint64_t(freeClusters) << 32;
        summary.reserved0 = mode;
        summary.reserved1 = depthLeft;
        all.push_back(summary);
    }
    r->bytes.resize(std::max(kRfoRecordMax, kRfoHeadSize + all.size() * kFindDataSize), 0);
    r->SetU32(kRfoStatusOffset, status);
    r->SetU32(kRfoTypeOffset, FIND_FILES_RESP);
    r->SetU32(kRfoValueOffset, value);
    r->SetU32(kRfoCountOffset, static_cast<std::uint32_t>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i) PutItem(*r, kRfoDataOffset + i * kFindDataSize, all[i]);
    r->length = kRfoHeadSize + all.size() * kFindDataSize;
    return r;
}

inline std::unique_ptr<RfoRecord> Reply(std::uint32_t type, std::uint32_t status = kRfoComplete) {
    auto r = std::make_unique<RfoRecord>();
    r->SetU32(kRfoStatusOffset, status);
    r->SetU32(kRfoTypeOffset, type);
    r->length = kRfoRecordMax;
    return r;
}

inline std::unique_ptr<RfoRecord> MkdirReply(const FindItem& folder) {
    auto r = Reply(CREATE_DIR_RESP);
    r->SetText(rfo::kMkdirPath, kPathField, folder.path);
    PutItem(*r, rfo::kMkdirRespFind, folder);
    return r;
}

inline std::unique_ptr<RfoRecord> MoveReply(const std::string& from, const FindItem& to) {
    auto r = Reply(MOVE_FILEEX_RESP);
    r->SetText(rfo::kMoveOld, kPathField, from);
    r->SetText(rfo::kMoveNew, kPathField, to.path);
    PutItem(*r, rfo::kMoveRespFind, to);
    return r;
}

inline std::unique_ptr<RfoRecord> DeleteReply(const std::string& path, std::uint32_t value = 0) {
    auto r = Reply(DEL_FILE_RESP);
    r->SetText(rfo::kDelPath, kPathField, path);
    r->SetU32(kRfoValueOffset, value);
    return r;
}

inline std::unique_ptr<RfoRecord> RmdirReply(const std::string& path, double freed) {
    auto r = Reply(REMOVE_DIR_RESP);
    r->SetText(rfo::kRmdirPath, kPathField, path);
    std::uint64_t raw;
    std::memcpy(&raw, &freed, sizeof raw);
    PutU64(r->Span(), rfo::kRmdirBytes, raw);
    return r;
}

}  // namespace ftx::testing
