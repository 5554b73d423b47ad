// Arbitrary messages from the host into the user side of file transfer: ftxuser's control
// object and link layer, with its dispatch by packet kind, the held packets behind an open
// prompt, the re-rooting of received paths below the chosen folder and the attendee list,
// over a file system held in memory (no real file is touched). The prompts are a scripted
// stand-in that answers from the input's own bytes. Each piece is a 16-bit length and bytes;
// a piece's first byte says how the rest goes in: as it is, or wrapped as a begin block, a
// framed remote-file-operation record, a smart-transfer packet, an end, an attendee block, or
// handed to the path checks directly.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/memory/memory_file_ops.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/records.h"
#include "plugins/filexfer/user/destination_path.h"
#include "plugins/filexfer/user/ft_server_ctrl.h"
#include "plugins/filexfer/user/prompts.h"

namespace {

using Message = std::vector<std::uint8_t>;

std::shared_ptr<ftx::MemoryFileOps> SmallTree() {
    auto files = std::make_shared<ftx::MemoryFileOps>();
    files->AddFolder("/fuzz/trash");
    files->AddFolder("/fuzz/home");
    files->AddFolder("/fuzz/root/drop/in");
    files->AddFile("/fuzz/root/drop/in/old.txt", Message(900, 'o'));
    files->AddFile("/fuzz/root/a.txt", Message(700, 'a'));
    files->AddFile("/fuzz/root/docs/report.doc", Message(1500, 'r'));
    return files;
}

// Answers each question at once from the next byte of the script.
class ScriptedPrompts : public ftxuser::Prompts {
  public:
    explicit ScriptedPrompts(std::vector<std::uint8_t> script) : script_(std::move(script)) {}
    void AskDestination(std::string, std::function<void(ftxuser::DestinationAnswer)> answer) override {
        const std::uint8_t b = Next();
        ftxuser::DestinationAnswer a;
        a.accepted = (b & 3) != 0;
        a.folder = (b & 3) == 1 ? "/fuzz/root/drop" : (b & 3) == 2 ? "/fuzz/root" : "/fuzz/home";
        answer(a);
    }
    void AskReplace(std::string, std::function<void(ftxuser::ReplaceAnswer)> answer) override {
        static constexpr ftxuser::ReplaceAnswer kAnswers[] = {
            ftxuser::ReplaceAnswer::kYes, ftxuser::ReplaceAnswer::kNo,
            ftxuser::ReplaceAnswer::kYesToAll, ftxuser::ReplaceAnswer::kCancel};
        answer(kAnswers[Next() & 3]);
    }
    void Close() override {}

  private:
    std::uint8_t Next() {
        std::lock_guard lock(mutex_);
        return script_.empty() ? 0 : script_[next_++ % script_.size()];
    }
    std::mutex mutex_;
    std::vector<std::uint8_t> script_;
    std::size_t next_ = 0;
};

Message Header(std::uint32_t code, std::uint32_t kind, std::uint32_t id, std::span<const std::uint8_t> rest = {}) {
    Message m(12, 0);
    ftx::PutU32(m, 0, code);
    ftx::PutU32(m, 4, kind);
    ftx::PutU32(m, 8, id);
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

std::vector<Message> Pieces(std::span<const std::uint8_t> data) {
    std::vector<Message> pieces;
    std::size_t i = 0;
    while (i + 2 <= data.size() && pieces.size() < 48) {
        const std::size_t n = std::min<std::size_t>(data[i] | data[i + 1] << 8, data.size() - i - 2);
        pieces.emplace_back(data.begin() + i + 2, data.begin() + i + 2 + n);
        i += 2 + n;
    }
    return pieces;
}

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

void Feed(ftxuser::CFTServerCtrl& user, const Message& piece, std::uint8_t& sequence) {
    if (piece.size() < 2) {
        user.OnPeerMessage("", piece);
        return;
    }
    const std::uint8_t how = piece[0] % 10;
    const std::uint32_t id = 2 + piece[1] % 3;
    const std::span<const std::uint8_t> rest(piece.data() + 2, piece.size() - 2);
    ftx::EngineLinkValues link;
    link.maxFrame = 4096;
    link.window = 4;
    switch (how) {
        case 0:
            user.OnPeerMessage("", Message(rest.begin(), rest.end()));
            return;
        case 1:
            user.OnPeerMessage("", ftx::FormatRfoBegin(link, id));
            return;
        case 2:
            link.peerSends = piece[1] & 0x80 ? 1 : 0;
            user.OnPeerMessage("", ftx::FormatSftBegin(link, id));
            return;
        case 3: {
            // A remote-file-operation record in a sound frame.
            Message frame = ftx::BuildRfoFrame(rest, sequence++);
            ftx::PutU32(frame, 0, 3);
            ftx::PutU32(frame, 4, ftx::RFO_DATA);
            ftx::PutU32(frame, 8, id);
            user.OnPeerMessage("", frame);
            return;
        }
        case 4: {
            // A smart-transfer packet: type, words and flag from the head of the rest.
            if (rest.size() < 10) return;
            ftx::SftPacketFields fields;
            fields.type = rest[0] % 8;
            fields.wordA = static_cast<std::int32_t>(ftx::GetU32(rest, 1));
            fields.wordB = static_cast<std::int32_t>(ftx::GetU32(rest, 5));
            fields.flag = rest[9];
            Message packet = ftx::BuildSftPacket(fields, rest.subspan(10), sequence++);
            ftx::PutU32(packet, 0, 3);
            ftx::PutU32(packet, 4, ftx::SFT_DATA);
            ftx::PutU32(packet, 8, id);
            user.OnPeerMessage("", packet);
            return;
        }
        case 5:
            user.OnPeerMessage("", Header(0, piece[1] & 1 ? ftx::SFT_END : ftx::RFO_END, id));
            return;
        case 6:
            user.OnPeerMessage("", Header(piece[1] & 1 ? 8 : 10, piece[1] >> 1, id, rest));
            return;
        case 7:
            user.OnDispatch(piece[1] & 1, rest);
            return;
        case 8:
            (void)ftxuser::RerootPath("C:\\drop", Text(rest));
            (void)ftxuser::RerootPath(Text(rest.subspan(0, rest.size() / 2)),
                                      Text(rest.subspan(rest.size() / 2)), piece[1]);
            (void)ftxuser::ProposedFolder(Text(rest), "/fuzz/home");
            (void)ftxuser::FitsWindows1252(Text(rest));
            return;
        default:
            user.OnPeerMessage("", Header(piece[1] % 12, 60 + piece[1] % 8, id, rest));
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // C: is the memory tree's /fuzz/root; its trash lies in memory too.
    setenv("TANDELO_TEST", "1", 1);
    setenv("TANDELO_FILEXFER_ROOT", "/fuzz/root", 1);
    setenv("XDG_DATA_HOME", "/fuzz/trash", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t scriptLength = data[0] % 8;
    if (size < 1 + scriptLength) return 0;
    auto prompts = std::make_shared<ScriptedPrompts>(std::vector<std::uint8_t>(data + 1, data + 1 + scriptLength));
    auto user = std::make_shared<ftxuser::CFTServerCtrl>(prompts, SmallTree(), "/fuzz/home");
    // netsession's send thread: takes every message the user's side sends.
    std::thread puller([&] {
        std::vector<char> buffer(70000);
        std::int32_t flag = 0;
        while (user->Pull(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag) > 0) {
        }
    });
    user->Startup();
    std::uint8_t sequence = 0;
    for (const Message& piece : Pieces(std::span(data + 1 + scriptLength, size - 1 - scriptLength)))
        Feed(*user, piece, sequence);
    user->Cleanup();
    user->Outbox().Stop();
    puller.join();
    return 0;
}
