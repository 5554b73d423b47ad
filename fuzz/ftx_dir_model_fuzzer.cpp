// Arbitrary reply records applied to a drive document, as the file manager's computer
// window hands them over: each piece is one reply (a 16-bit length, a type selector byte
// and the record's bytes). The selector picks which of the document's reply handlers gets
// it; the record's own type field is whatever the bytes say. After each reply every node
// is walked, its paths built and its texts resolved, so that a node that should not exist
// or a dangling one shows.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace {

void Walk(ftx::CDir* node, int depth) {
    if (depth > 64) return;
    node->GetFullPath();
    node->GetDisplayName();
    node->GetSizeText();
    node->CountDescendants();
    for (auto pos = node->ChildrenBegin(); pos != node->ChildrenEnd();) {
        ftx::CDir* child = node->GetNextChild(pos, 0, 0);
        if (child) Walk(child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto locale = std::make_shared<ftx::CLocaleFormat>();
    ftx::CPmxDoc doc(locale);
    ftx::SDriveInfo drive;
    drive.number = 3;
    drive.fsFlags = size > 0 && (data[0] & 1) ? ftx::kFsCaseSensitiveSearch : 0;
    drive.sectorsPerCluster = 8;
    drive.bytesPerSector = 512;
    doc.Init(drive, true, "This PC:  fuzz");
    ftx::SDropRecord drop;
    drop.dragFolder = doc.Root();
    std::size_t at = size > 0 ? 1 : 0;
    while (size - at >= 3) {
        const std::size_t length = data[at] | std::size_t(data[at + 1]) << 8;
        const std::uint8_t selector = data[at + 2];
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        auto reply = std::make_unique<ftx::RfoRecord>();
        if (reply->bytes.size() < take) reply->bytes.resize(take, 0);
        std::copy(data + at, data + at + take, reply->bytes.begin());
        reply->length = take;
        at += take;
        switch (selector % 7) {
            case 0: doc.FindFileResp(std::move(reply), selector & 0x80 ? &drop : nullptr); break;
            case 1: doc.NewFolderResp(std::move(reply), selector & 0x80); break;
            case 2: doc.RenameResp(std::move(reply)); break;
            case 3: doc.DeltreeResp(std::move(reply)); break;
            case 4: doc.DelfileResp(std::move(reply)); break;
            case 5: doc.LabelDriveResp(*reply); break;
            default: doc.ClearFolder(doc.Root()); drop.dragFolder = doc.Root(); break;
        }
        Walk(doc.Root(), 0);
    }
    return 0;
}
