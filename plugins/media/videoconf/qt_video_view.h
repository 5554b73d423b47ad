// The dialog's view with widgets: VideoConfWindow on the GUI thread. Made and destroyed on the
// GUI thread; Publish and ShowTopLevel post to the window and return at once.
#pragma once

#include <memory>

#include "plugins/media/videoconf/video_conf_view.h"

namespace videoconf {

class CQxVideoCtrl;
class VideoConfWindow;

class QtVideoConfView final : public VideoConfView {
  public:
    // On the GUI thread.
    QtVideoConfView(platform::WindowHandle dialog, CQxVideoCtrl& controller);
    ~QtVideoConfView() override;
    platform::WindowHandle Window() const override { return window_; }
    void Publish(DialogState state) override;
    void ShowTopLevel() override;
    void ChooseFormat(FormatChoice choice) override;
    void ChooseSource(SourceChoice choice) override;
    void Warn(std::string text) override;
    void ShowMicrophone(Microphone state, bool wave, bool lineIn) override;
    void ChooseAviFile() override;

  private:
    template <typename T>
    void PostOwned(std::uint32_t message, T value);

    std::unique_ptr<VideoConfWindow> widget_;
    platform::WindowHandle window_{};
};

// The factory that the plug-in hands its controller while a QApplication runs.
std::shared_ptr<VideoConfView> MakeQtVideoConfView(platform::WindowHandle dialog,
                                                   CQxVideoCtrl& controller);

}  // namespace videoconf
