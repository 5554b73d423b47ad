// CUser: one other participant of the video session, with its frame queue, its decoder and
// the read thread that decodes queued frames into its panel's picture.
//
// The controller's participant list owns the CUser objects (shared: a posted request to the
// dialog holds one too). The read thread holds its own reference to the decoder, and reaches
// the picture only through the view link, which the dialog cuts before the panel goes; a
// decode that finishes after the cut draws nothing. Nobody waits for a read thread but its
// owner when it removes the participant.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "plugins/media/video/frame_queue.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/videoconf/video_display.h"

namespace videoconf {

class CUser {
  public:
    CUser(std::string name, std::string userId, std::uint8_t hostFlag, std::int32_t mode);
    ~CUser();
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    const std::string& UserId() const { return userId_; }

    // Fields guarded by the controller's participants lock.
    std::string name;
    std::uint8_t hostFlag = 0;
    std::int32_t mode = 0;
    bool hidden = false;
    bool panelAsked = false;  // a panel has been asked of the dialog
    bool hasPanel = false;

    video::FrameQueue& Queue() { return queue_; }

    // The view: decoder and picture. Set by the dialog when it makes the panel; cut when the
    // picture closes.
    void SetView(std::shared_ptr<video::CVideoCodec> decoder, std::shared_ptr<CVideoDisplay> display);
    void CutView();
    bool HasDecoder() const;

    // Starts the read thread when it is not running; `mailboxStopped` ends it too.
    void EnsureReadThread(const std::atomic<bool>* mailboxStopped);
    bool ReadThreadRunning() const { return thread_.joinable(); }
    void FrameArrived() { frameArrived_.Set(); }
    // Stops the read thread and hands it over, so that the caller can wait for it outside its
    // locks.
    std::thread TakeReadThread();
    // Stops the read thread and waits for it.
    void KillReadThread();

  private:
    void ReadVideoDataThread(std::shared_ptr<platform::Event> stop,
                             const std::atomic<bool>* mailboxStopped);

    const std::string userId_;
    video::FrameQueue queue_;

    mutable std::mutex viewLock_;
    std::shared_ptr<video::CVideoCodec> decoder_;
    std::shared_ptr<CVideoDisplay> display_;

    // Each read thread has its own stop event, so that a thread being stopped and its
    // successor never share one.
    std::shared_ptr<platform::Event> stop_;
    platform::Event frameArrived_{platform::ResetMode::Auto, false};
    std::thread thread_;
};

}  // namespace videoconf
