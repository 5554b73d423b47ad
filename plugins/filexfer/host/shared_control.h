// The frame's control object for ftxhost: the frame owns what CreateControl returns, while
// CFTClientCtrl must be held by a shared pointer (its sessions' threads keep it alive with
// shared_from_this). This object holds the shared control object and forwards every call.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/common/control_object.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"

namespace ftx {

class SharedClientCtrl : public plugin::ControlObject {
  public:
    explicit SharedClientCtrl(std::shared_ptr<CFTClientCtrl> inner) : inner_(std::move(inner)) {}

    void Startup() override { inner_->Startup(); }
    void Shutdown() override { inner_->Shutdown(); }
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override {
        inner_->OnPeerMessage(std::move(sender), std::move(data));
    }
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override {
        inner_->OnDispatch(kind, data);
    }
    platform::WindowHandle MainWindow() override { return inner_->MainWindow(); }
    // The mailbox that SendMsg drains is the inner object's.
    void OnStopRequested() override { inner_->RequestStop(); }
    std::int32_t Pull(char* buffer, std::int32_t capacity, std::int32_t* flag) override {
        return inner_->Pull(buffer, capacity, flag);
    }

    const std::shared_ptr<CFTClientCtrl>& Inner() const { return inner_; }

  private:
    std::shared_ptr<CFTClientCtrl> inner_;
};

}  // namespace ftx
