/*
 * Carries the controller's calls over to the window on the GUI thread as posted messages. Values
 * too big for a message travel as heap copies through PostOwned; small ones are packed into the
 * two message parameters. The post functions use only the stored handle, so they never touch the
 * widget itself.
 */
#include "plugins/media/videoconf/qt_video_view.h"

#include "plugins/media/videoconf/video_conf_window.h"

namespace videoconf {

// window_ is read from widget_, so widget_ has to stay declared before it in the class.
QtVideoConfView::QtVideoConfView(platform::WindowHandle dialog, CQxVideoCtrl& controller)
    : widget_(std::make_unique<VideoConfWindow>(dialog, &controller)), window_(widget_->Handle()) {}

// Defined here because the unique_ptr needs the complete VideoConfWindow to delete it.
QtVideoConfView::~QtVideoConfView() = default;

// T is deduced from the argument, so its type must match what the window casts that message's
// pointer to.
template <typename T>
void QtVideoConfView::PostOwned(std::uint32_t message, T value) {
    auto* carried = new T(std::move(value));
    // A refused post leaves the copy with this function, which frees it.
    if (!platform::PostMessage(window_, message, 0, reinterpret_cast<platform::LPARAM>(carried),
                               [carried] { delete carried; }))
        delete carried;
}

void QtVideoConfView::Publish(DialogState state) { PostOwned(UM_VIEW_STATE, std::move(state)); }

void QtVideoConfView::ChooseFormat(FormatChoice choice) {
    PostOwned(UM_VIEW_CHOOSE_FORMAT, std::move(choice));
}

void QtVideoConfView::ChooseSource(SourceChoice choice) {
    PostOwned(UM_VIEW_CHOOSE_SOURCE, std::move(choice));
}

void QtVideoConfView::Warn(std::string text) { PostOwned(UM_VIEW_WARN, std::move(text)); }

void QtVideoConfView::ShowMicrophone(Microphone state, bool wave, bool lineIn) {
    // Wave without line-in gives kMicrophoneHasWave alone; neither gives 0.
    const platform::LPARAM sources = (wave ? kMicrophoneHasWave : 0) | (lineIn ? kMicrophoneHasLineIn : 0);
    platform::PostMessage(window_, UM_VIEW_MICROPHONE, static_cast<platform::WPARAM>(state), sources);
}

void QtVideoConfView::ChooseAviFile() { platform::PostMessage(window_, UM_VIEW_CHOOSE_AVI, 0, 0); }

void QtVideoConfView::ShowTopLevel() { platform::PostMessage(window_, UM_VIEW_SHOW, 0, 0); }

std::shared_ptr<VideoConfView> MakeQtVideoConfView(platform::WindowHandle dialog,
                                                   CQxVideoCtrl& controller) {
    return std::make_shared<QtVideoConfView>(dialog, controller);
}

}  // namespace videoconf
