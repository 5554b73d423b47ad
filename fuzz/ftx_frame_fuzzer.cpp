// Arbitrary bytes through the file-transfer engines' checks of what arrives: the remote file
// operations' frame and begin block, the smart transfer's packet (lengths, CRC, the sequence
// rule) and begin block, the file information in both layouts, and the old record layout's
// widening. The first byte picks the check; limits come from the next bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/old_layout.h"
#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/engine/sft_engine.h"

namespace {

std::size_t g_seen = 0;  // keeps what the checks give from being thrown away

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t which = data[0] % 6;
    ftx::FrameLimits limits;
    limits.maxFrame = 538 + (data[1] | data[2] << 8);
    const std::span<const std::uint8_t> body(data + 3, size - 3);
    switch (which) {
        case 0: {
            std::span<const std::uint8_t> payload;
            if (ftx::CheckRfoFrame(body, limits, payload) == 0) g_seen += payload.size();
            break;
        }
        case 1: {
            // A run of packets through one receiver's sequence rule.
            ftx::SftSequence sequence;
            std::span<const std::uint8_t> rest = body;
            while (rest.size() >= 2) {
                const std::size_t n = std::min<std::size_t>(rest[0] | rest[1] << 8, rest.size() - 2);
                ftx::SftPacketView view;
                if (ftx::CheckSftPacket(rest.subspan(2, n), limits, view) == 0) {
                    if (view.fields.type == ftx::kSftFileInfo) sequence.FileStarted();
                    g_seen += sequence.Accept(view.fields.type, view.sequence) + view.payload.size();
                }
                rest = rest.subspan(2 + n);
            }
            break;
        }
        case 2: {
            ftx::EngineLinkValues values;
            g_seen += ftx::CheckRfoBegin(body, values) + values.maxFrame;
            break;
        }
        case 3: {
            ftx::EngineLinkValues values;
            g_seen += ftx::CheckSftBegin(body, values) + values.window;
            break;
        }
        case 4: {
            ftx::SftFileRequest request;
            bool oldLayout = false;
            if (ftx::ReadSftFileInfo(body, request, oldLayout)) g_seen += request.sourcePath.size();
            break;
        }
        case 5: {
            ftx::RfoRecord record;
            record.bytes.resize(std::max(body.size(), record.bytes.size()), 0);
            std::copy(body.begin(), body.end(), record.bytes.begin());
            record.length = body.size();
            if (record.length >= ftx::kRfoHeadSize && ftx::WidenRfoRecord(record)) {
                g_seen += record.length;
                if (ftx::NarrowRfoRecord(record)) g_seen += record.length;
            }
            break;
        }
    }
    return 0;
}
