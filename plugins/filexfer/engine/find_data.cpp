#include "plugins/filexfer/engine/find_data.h"

#include <sys/stat.h>

#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/records.h"

namespace ftx {

std::uint32_t AttributesOf(const FileFacts& facts, const std::string& localName) {
    std::uint32_t a = 0;
    if (facts.isDir) a |= kAttrDirectory;
    if ((facts.mode & S_IWUSR) == 0) a |= kAttrReadOnly;
    if (!localName.empty() && localName[0] == '.') a |= kAttrHidden;
    return a == 0 ? kAttrNormal : a;
}

FindEntry FindEntryFromFacts(const FileFacts& facts, const std::string& localName,
                             const std::string& wirePath) {
    FindEntry e;
    e.attributes = AttributesOf(facts, localName);
    e.creation = ToFileTime(facts.birthTime);
    e.access = ToFileTime(facts.accessTime);
    e.write = ToFileTime(facts.writeTime);
    e.size = facts.isDir ? 0 : facts.size;
    e.wirePath = wirePath;
    return e;
}

void WriteFindData(std::span<std::uint8_t> out, const FindEntry& e) {
    if (out.size() < kFindDataSize) return;
    std::fill(out.begin(), out.begin() + kFindDataSize, 0);
    PutU32(out, find::kAttributes, e.attributes);
    PutU64(out, find::kCreation, e.creation);
    PutU64(out, find::kAccess, e.access);
    PutU64(out, find::kWrite, e.write);
    PutU32(out, find::kSizeHigh, e.sizeHighSet ? e.sizeHigh : static_cast<std::uint32_t>(e.size >> 32));
    PutU32(out, find::kSizeLow, static_cast<std::uint32_t>(e.size));
    PutU32(out, find::kReserved0, e.reserved0);
    PutU32(out, find::kReserved1, e.reserved1);
    PutText(out, find::kName, 260, e.wirePath.size() < 260 ? e.wirePath : std::string());
}

FindEntry ReadFindData(std::span<const std::uint8_t> in) {
    FindEntry e;
    e.attributes = GetU32(in, find::kAttributes);
    e.creation = GetU64(in, find::kCreation);
    e.access = GetU64(in, find::kAccess);
    e.write = GetU64(in, find::kWrite);
    e.sizeHigh = GetU32(in, find::kSizeHigh);
    e.size = std::uint64_t(e.sizeHigh) << 32 | GetU32(in, find::kSizeLow);
    e.reserved0 = GetU32(in, find::kReserved0);
    e.reserved1 = GetU32(in, find::kReserved1);
    GetText(in, find::kName, 260, e.wirePath);
    return e;
}

void WriteFileInformation(std::span<std::uint8_t> out, const FileFacts& facts,
                          std::uint32_t attributes) {
    if (out.size() < kFileInfoSize) return;
    std::fill(out.begin(), out.begin() + kFileInfoSize, 0);
    PutU32(out, finfo::kAttributes, attributes);
    PutU64(out, finfo::kCreation, ToFileTime(facts.birthTime));
    PutU64(out, finfo::kAccess, ToFileTime(facts.accessTime));
    PutU64(out, finfo::kWrite, ToFileTime(facts.writeTime));
    PutU32(out, finfo::kSerial, static_cast<std::uint32_t>(facts.device));
    PutU32(out, finfo::kSizeHigh, static_cast<std::uint32_t>(facts.size >> 32));
    PutU32(out, finfo::kSizeLow, static_cast<std::uint32_t>(facts.size));
    PutU32(out, finfo::kLinks, facts.links);
    PutU32(out, finfo::kIndexHigh, static_cast<std::uint32_t>(facts.inode >> 32));
    PutU32(out, finfo::kIndexLow, static_cast<std::uint32_t>(facts.inode));
}

}  // namespace ftx
