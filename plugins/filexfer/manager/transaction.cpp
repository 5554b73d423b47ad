#include "plugins/filexfer/manager/transaction.h"

#include "plugins/filexfer/engine/record_bytes.h"

namespace ftx {
namespace {

constexpr double kHighWord = 4294967296.0;

double SizeOf(const SMergeEntry& e) { return double(e.sizeHigh) * kHighWord + double(e.sizeLow); }

}  // namespace

std::array<std::uint8_t, kFileInfoSize> AttributeBlock(const SMergeEntry& e) {
    std::array<std::uint8_t, kFileInfoSize> b{};
    PutU32(b, finfo::kAttributes, e.attributes);
    PutU64(b, finfo::kCreation, e.creation);
    PutU64(b, finfo::kAccess, e.access);
    PutU64(b, finfo::kWrite, e.write);
    PutU32(b, finfo::kSizeHigh, e.sizeHigh);
    PutU32(b, finfo::kSizeLow, e.sizeLow);
    return b;
}

STransaction STransaction::FromAction(const MergeAction& a) {
    STransaction t;
    t.action = a.action;
    t.side = a.value == 1 ? 1 : 0;
    t.first = a.source;
    t.second = a.dest;
    switch (a.action) {
        case kMergeCreateFolder:
            t.rightImage = 5;
            break;
        case kMergeRemoveFolder:
        case kMergeRemoveFile:
            t.rightImage = 4;
            (t.side == 1 ? t.firstSize : t.secondSize) = SizeOf(t.side == 1 ? t.first : t.second);
            break;
        default:
            t.firstSize = SizeOf(t.first);
            t.secondSize = SizeOf(t.second);
            t.rightImage = t.side == 1 ? 2 : t.firstSize > 0 ? 3 : 1;
            break;
    }
    t.firstInfo = AttributeBlock(t.first);
    t.secondInfo = AttributeBlock(t.second);
    return t;
}

int UnderWayImage(int image) {
    if (image == 1 || image == 3) return 7;
    if (image == 0 || image == 2) return 6;
    return image;
}

}  // namespace ftx
