// The file manager as ftxhost's front end: the main frame (created and shown on the GUI
// thread by a queued call, as CMain would), its status bar and attendee rows, and the wait
// of every remote file operation as a CWait with its dialog. Other threads reach the frame
// only through its private messages. Without a QApplication, or when made without a frame
// (tests of single windows), it stays headless.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QPointer>

#include "plugins/filexfer/host/front_end.h"
#include "plugins/filexfer/manager/model/locale_format.h"

namespace ftx {

class CConf;
class CWait;
class OleControlFrame;

// A private message of the frame: the attendee list changed.
inline constexpr std::uint32_t kMsgAttendeesChanged = platform::WM_APP + 0x100;

class ManagerFrontEnd : public HeadlessFrontEnd, public std::enable_shared_from_this<ManagerFrontEnd> {
  public:
    explicit ManagerFrontEnd(std::shared_ptr<const CLocaleFormat> locale = nullptr, bool withFrame = false);
    ~ManagerFrontEnd() override;

    void Attach(const std::shared_ptr<CFTClientCtrl>& ctrl, platform::WindowHandle controlWindow) override;
    bool StartMain(platform::Event& mainReady, std::shared_ptr<platform::Event> done) override;
    platform::WindowHandle FrameWindow() const override { return frameWindow_.load(); }
    void SettingsReady() override;
    void StopMain() override;
    void ShowStatusText(const std::string& text) override;
    void ComputerReady(int index, const ComputerTexts& texts) override;
    bool SessionUsersMode() const override { return sessionUsers_.load(); }
    void AttendeesChanged() override;
    void UserGone(const std::string& userId) override;
    bool StartWaitDlg(const std::shared_ptr<CFTClientCtrl>& ctrl, const std::shared_ptr<SRfo>& session,
                      int isLocal, platform::WindowHandle caller, std::uint32_t message, bool quick) override;

    bool StartConfDlg(const std::shared_ptr<CFTClientCtrl>& ctrl, std::unique_ptr<ConfJob> job) override;
    // The running transfer jobs (GUI thread).
    const std::vector<std::shared_ptr<CConf>>& Jobs() const { return jobs_; }
    // The mode as the frame would set it (tests without a frame).
    void SetSessionUsersMode(bool on) { sessionUsers_ = on; }

    // The wait started last (tests look at its dialog).
    std::shared_ptr<CWait> LastWait() const { return last_.lock(); }
    const std::shared_ptr<const CLocaleFormat>& Locale() const { return locale_; }
    // The frame, on the GUI thread only; null before it is made and after it went.
    OleControlFrame* Frame() const;

  private:
    void CreateFrame(platform::Event* mainReady, const std::shared_ptr<platform::Event>& done);

    std::shared_ptr<const CLocaleFormat> locale_;
    const bool withFrame_;
    std::weak_ptr<CWait> last_;
    std::mutex mutex_;
    std::weak_ptr<CFTClientCtrl> ctrl_;
    platform::WindowHandle controlWindow_{};
    std::atomic<platform::WindowHandle> frameWindow_{platform::WindowHandle{}};
    std::atomic<bool> sessionUsers_{true};
    QPointer<OleControlFrame> frame_;  // GUI thread
    std::vector<std::shared_ptr<CConf>> jobs_;  // GUI thread
};

}  // namespace ftx
