// Test support for the remote-file-operations engine: a temporary folder served as C:\, and
// either one local instance (This PC) or an initiator and an answering instance joined by
// the in-memory link.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/engine/tests/engine_link.h"

namespace ftx::testing {

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RfoSide {
    RfoSlot slot;
    std::shared_ptr<platform::Semaphore> data = std::make_shared<platform::Semaphore>(0, INT_MAX);
    std::shared_ptr<platform::Semaphore> receive = std::make_shared<platform::Semaphore>(0, INT_MAX);

    int Begin(bool initiator, std::shared_ptr<FileOps> files = nullptr, std::uint32_t window = 8,
              std::uint32_t maxFrame = 16368, platform::WindowHandle notifyWindow = {},
              std::uint32_t notifyMessage = 0) {
        RfoParams p;
        p.notifyWindow = notifyWindow;
        p.notifyMessage = notifyMessage;
        p.initiator = initiator;
        p.link.maxFrame = maxFrame;
        p.link.window = window;
        p.dataAvailable = data;
        p.receive = receive;
        p.files = std::move(files);
        return RfoBegin(slot, p);
    }
};

// One served folder, and the requesting side: local (This PC) or across the link.
class RfoRig {
  public:
    explicit RfoRig(bool acrossLink, std::shared_ptr<FileOps> files = nullptr)
        : across_(acrossLink),
          test_("TANDELO_TEST", "1"),
          root_("TANDELO_FILEXFER_ROOT", dir_.Path().string()),
          dataHome_("XDG_DATA_HOME", (dir_.Path() / ".local-share").string()) {
        EXPECT_EQ(host_.Begin(true, files), 0);
        if (across_) {
            EXPECT_EQ(user_.Begin(false, files), 0);
            link_ = std::make_unique<EngineLink>(
                host_.data, user_.data,
                [this](int side, std::vector<Message>& out) {
                    RfoGetDataList(side == 0 ? host_.slot : user_.slot, out, 64, nullptr);
                },
                [this](int side, std::vector<Message> m) {
                    return RfoPutDataList(side == 0 ? host_.slot : user_.slot, std::move(m),
                                          side == 0 ? "USERNODE" : "HOSTNODE");
                });
        }
    }
    ~RfoRig() {
        if (link_) link_->Stop();
        RfoEnd(host_.slot);
        RfoEnd(user_.slot);
    }

    const std::filesystem::path& Root() const { return dir_.Path(); }
    bool Local() const { return !across_; }
    RfoSlot& Slot() { return host_.slot; }
    RfoSlot& UserSlot() { return user_.slot; }
    EngineLink* Link() { return link_.get(); }

    // Replies until one of the given type arrives with a status other than 0 (more follow),
    // and then `extra` more of that type.
    std::vector<RfoRecord> Replies(std::uint32_t type, int extra = 0, int timeoutMs = 20000) {
        std::vector<RfoRecord> out;
        int finals = 0;
        WaitFor(
            [&] {
                if (host_.receive->Wait(5)) {
                    std::unique_ptr<RfoRecord> r;
                    RfoGetMsg(host_.slot, r);
                    if (r) {
                        out.push_back(*r);
                        if (r->Type() == type && r->Status() != kRfoMore) ++finals;
                    }
                }
                return finals > extra;
            },
            timeoutMs);
        return out;
    }

  private:
    bool across_;
    platform::testing::TempDir dir_;
    platform::testing::ScopedEnv test_;
    platform::testing::ScopedEnv root_;
    platform::testing::ScopedEnv dataHome_;
    RfoSide host_;
    RfoSide user_;
    std::unique_ptr<EngineLink> link_;
};

}  // namespace ftx::testing
