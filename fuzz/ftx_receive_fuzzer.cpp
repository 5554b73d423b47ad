// Arbitrary module messages into the file-transfer engines' receive paths, over a file system
// held in memory (no real file is touched): remote file operations' requests, which run their
// executors, and replies as the host reads them (its computer texts included); smart
// transfer's packets (file information, signatures, bitmap, data, results). The first byte
// picks the engine and whether the pieces that follow go in as they are or wrapped in a frame
// with sound lengths and CRC, so that the records behind the frame checks are reached too.
// Each piece is a 16-bit length and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <climits>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "platform/semaphore.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/memory/memory_file_ops.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/host/host_texts.h"

namespace {

using Message = std::vector<std::uint8_t>;

std::shared_ptr<ftx::MemoryFileOps> SmallTree() {
    auto files = std::make_shared<ftx::MemoryFileOps>();
    files->AddFolder("/fuzz/trash");
    files->AddFile("/fuzz/root/a.txt", Message(700, 'a'));
    files->AddFile("/fuzz/root/docs/report.doc", Message(1500, 'r'));
    files->AddFile("/fuzz/root/docs/empty", {});
    files->AddFolder("/fuzz/root/docs/deep/er");
    return files;
}

std::vector<Message> Pieces(std::span<const std::uint8_t> data) {
    std::vector<Message> pieces;
    std::size_t i = 0;
    while (i + 2 <= data.size() && pieces.size() < 64) {
        const std::size_t n = std::min<std::size_t>(data[i] | data[i + 1] << 8, data.size() - i - 2);
        pieces.emplace_back(data.begin() + i + 2, data.begin() + i + 2 + n);
        i += 2 + n;
    }
    return pieces;
}

// The link's pump: takes the instance's frames and replies while the pieces go in, as the
// plug-in's pump thread does (a request answered on the receiving thread waits for the window).
class Drain {
  public:
    template <class Take>
    Drain(std::shared_ptr<platform::Semaphore> data, Take take)
        : thread_([this, data, take] {
              while (!stop_) {
                  if (data->Wait(1)) take();
              }
              take();
          }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

ftx::EngineLinkValues Link() {
    ftx::EngineLinkValues link;
    link.maxFrame = 4096;
    link.window = 4;
    return link;
}

void Rfo(const std::vector<Message>& pieces, bool framed, bool initiator) {
    ftx::RfoParams p;
    p.initiator = initiator;
    p.link = Link();
    p.dataAvailable = std::make_shared<platform::Semaphore>(0, INT_MAX);
    p.receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    p.files = SmallTree();
    ftx::RfoSlot slot;
    if (ftx::RfoBegin(slot, p) != 0) return;
    // The pump holds the instance itself: RfoEnd lets go of the slot while it still runs.
    Drain drain(p.dataAvailable, [instance = slot] {
        std::vector<Message> out;
        ftx::RfoGetDataList(instance, out, 64, nullptr);
        std::unique_ptr<ftx::RfoRecord> reply;
        while (ftx::RfoGetMsg(instance, reply) == 0 && reply) {
            // The host makes its computer texts of a system-information reply.
            if (reply->Type() == ftx::GET_SYS_INFO_RESP) ftx::SystemInfoTexts(*reply);
            reply.reset();
        }
    });
    std::uint8_t sequence = 0;
    for (const Message& piece : pieces) {
        std::vector<Message> one;
        one.push_back(framed ? ftx::BuildRfoFrame(piece, sequence++) : piece);
        ftx::RfoPutDataList(slot, std::move(one), "FUZZNODE");
    }
    ftx::RfoEnd(slot);
}

void Sft(const std::vector<Message>& pieces, bool framed, bool initiator) {
    ftx::SftParams p;
    p.initiator = initiator;
    p.link = Link();
    p.dataAvailable = std::make_shared<platform::Semaphore>(0, INT_MAX);
    p.receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    p.files = SmallTree();
    ftx::SftSlot slot;
    if (ftx::SftBegin(slot, p) != 0) return;
    Drain drain(p.dataAvailable, [instance = slot] {
        std::vector<Message> out;
        ftx::SftGetDataList(instance, out, 64, nullptr);
        std::unique_ptr<ftx::SftMessage> m;
        while (ftx::SftGetMsg(instance, m) == 0 && m) m.reset();
    });
    for (const Message& piece : pieces) {
        std::vector<Message> one;
        if (framed && piece.size() >= 14) {
            // Type, words A and B, flag and sequence from the piece's head.
            const auto* h = piece.data();
            ftx::SftPacketFields fields;
            fields.type = h[0] % 8;
            fields.wordA = static_cast<std::int32_t>(h[1] | h[2] << 8 | h[3] << 16 | std::uint32_t(h[4]) << 24);
            fields.wordB = static_cast<std::int32_t>(h[5] | h[6] << 8 | h[7] << 16 | std::uint32_t(h[8]) << 24);
            fields.flag = h[9];
            one.push_back(ftx::BuildSftPacket(fields, std::span(piece).subspan(14), h[10]));
        } else {
            one.push_back(piece);
        }
        ftx::SftPutDataList(slot, std::move(one), "FUZZNODE");
    }
    ftx::SftEnd(slot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engines' drive C: is the memory tree's /fuzz/root; its trash lies in memory too.
    setenv("TANDELO_TEST", "1", 1);
    setenv("TANDELO_FILEXFER_ROOT", "/fuzz/root", 1);
    setenv("XDG_DATA_HOME", "/fuzz/trash", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const auto pieces = Pieces(std::span(data + 1, size - 1));
    const bool framed = (mode & 2) != 0;
    const bool initiator = (mode & 4) != 0;
    if (mode & 1)
        Sft(pieces, framed, initiator);
    else
        Rfo(pieces, framed, initiator);
    return 0;
}
