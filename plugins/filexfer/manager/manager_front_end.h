// The file manager's side of ftxhost's front end as far as it is built: the wait of every
// remote file operation runs as a CWait with its dialog. The rest of the front end (main
// frame, status bar, attendee rows) stays headless until the frame is there.
#pragma once

#include <memory>

#include "plugins/filexfer/host/front_end.h"
#include "plugins/filexfer/manager/model/locale_format.h"

namespace ftx {

class CWait;

class ManagerFrontEnd : public HeadlessFrontEnd {
  public:
    explicit ManagerFrontEnd(std::shared_ptr<const CLocaleFormat> locale = nullptr);
    bool StartWaitDlg(const std::shared_ptr<CFTClientCtrl>& ctrl, const std::shared_ptr<SRfo>& session,
                      int isLocal, platform::WindowHandle caller, std::uint32_t message, bool quick) override;

    // The wait started last (tests look at its dialog).
    std::shared_ptr<CWait> LastWait() const { return last_.lock(); }
    const std::shared_ptr<const CLocaleFormat>& Locale() const { return locale_; }

  private:
    std::shared_ptr<const CLocaleFormat> locale_;
    std::weak_ptr<CWait> last_;
};

}  // namespace ftx
