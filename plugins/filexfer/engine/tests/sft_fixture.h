// Test support for the smart-transfer engine: a temporary folder served as C:\, one instance
// for transfers within This PC, or an initiator and an answering instance joined by the
// in-memory link.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/engine/tests/engine_link.h"
#include "plugins/filexfer/engine/tests/rfo_fixture.h"

namespace ftx::testing {

struct SftSide {
    SftSlot slot;
    std::shared_ptr<platform::Semaphore> data = std::make_shared<platform::Semaphore>(0, INT_MAX);
    std::shared_ptr<platform::Semaphore> receive = std::make_shared<platform::Semaphore>(0, INT_MAX);

    int Begin(bool initiator, std::shared_ptr<FileOps> files, std::uint32_t maxFrame,
              platform::WindowHandle notifyWindow = {}, std::uint32_t notifyMessage = 0) {
        SftParams p;
        p.notifyWindow = notifyWindow;
        p.notifyMessage = notifyMessage;
        p.initiator = initiator;
        p.link.maxFrame = maxFrame;
        p.link.window = 2;
        p.dataAvailable = data;
        p.receive = receive;
        p.files = std::move(files);
        return SftBegin(slot, p);
    }
};

struct SftOutcome {
    std::int32_t code = -1;
    std::int32_t error = -1;
    std::string tempPath;
    int progress = 0;
};

class SftRig {
  public:
    explicit SftRig(bool acrossLink, std::shared_ptr<FileOps> files = nullptr,
                    std::uint32_t maxFrame = 16368)
        : across_(acrossLink),
          test_("TANDELO_TEST", "1"),
          root_("TANDELO_FILEXFER_ROOT", dir_.Path().string()) {
        EXPECT_EQ(host_.Begin(true, files, maxFrame), 0);
        if (across_) {
            EXPECT_EQ(user_.Begin(false, files, maxFrame), 0);
            link_ = std::make_unique<EngineLink>(
                host_.data, user_.data,
                [this](int side, std::vector<Message>& out) {
                    SftGetDataList(side == 0 ? host_.slot : user_.slot, out, 64, nullptr);
                },
                [this](int side, std::vector<Message> m) {
                    return SftPutDataList(side == 0 ? host_.slot : user_.slot, std::move(m),
                                          side == 0 ? "USERNODE" : "HOSTNODE");
                });
        }
    }
    ~SftRig() {
        if (link_) link_->Stop();
        SftEnd(user_.slot);
        SftEnd(host_.slot);
    }

    const std::filesystem::path& Root() const { return dir_.Path(); }
    bool Across() const { return across_; }
    SftSlot& Host() { return host_.slot; }
    SftSlot& User() { return user_.slot; }
    EngineLink* Link() { return link_.get(); }

    // A request for a file under the root; the host is the source unless hostReceives.
    SftFileRequest Request(const std::string& from, const std::string& to, bool delta,
                           bool hostReceives = false) {
        SftFileRequest rq;
        rq.sourcePath = "C:\\" + from;
        rq.destPath = "C:\\" + to;
        rq.sourceHere = !across_ || !hostReceives;
        rq.destHere = !across_ || hostReceives;
        rq.delta = delta;
        rq.intervalMs = 0;
        LocalFileInformation(*LocalFiles(), rq.sourcePath, rq.sourceInfo);
        LocalFileInformation(*LocalFiles(), rq.destPath, rq.destInfo);
        return rq;
    }

    // Sends the file and waits for its result.
    SftOutcome Send(const SftFileRequest& rq, int timeoutMs = 60000) {
        EXPECT_EQ(SftSendFile(host_.slot, rq), 0);
        return WaitResult(timeoutMs);
    }

    SftOutcome WaitResult(int timeoutMs = 60000) {
        SftOutcome out;
        WaitFor(
            [&] {
                if (!host_.receive->Wait(5)) return false;
                std::unique_ptr<SftMessage> m;
                SftGetMsg(host_.slot, m);
                if (!m) return false;
                if (m->type == kSftProgress) {
                    ++out.progress;
                    return false;
                }
                if (m->type != kSftResult) return false;
                out.code = m->wordA;
                out.error = m->wordB;
                GetText(m->data, sres::kTemp, kPathField, out.tempPath);
                return true;
            },
            timeoutMs);
        return out;
    }

  private:
    bool across_;
    platform::testing::TempDir dir_;
    platform::testing::ScopedEnv test_;
    platform::testing::ScopedEnv root_;
    SftSide host_;
    SftSide user_;
    std::unique_ptr<EngineLink> link_;
};

}  // namespace ftx::testing
