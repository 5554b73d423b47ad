#include "plugins/media/videoconf/qt_video_view.h"

#include "plugins/media/videoconf/video_conf_window.h"

namespace videoconf {

QtVideoConfView::QtVideoConfView(platform::WindowHandle dialog)
    : widget_(std::make_unique<VideoConfWindow>(dialog)), window_(widget_->Handle()) {}

QtVideoConfView::~QtVideoConfView() = default;

void QtVideoConfView::Publish(DialogState state) {
    auto* carried = new DialogState(std::move(state));
    if (!platform::PostMessage(window_, UM_VIEW_STATE, 0, reinterpret_cast<platform::LPARAM>(carried),
                               [carried] { delete carried; }))
        delete carried;
}

void QtVideoConfView::ShowTopLevel() { platform::PostMessage(window_, UM_VIEW_SHOW, 0, 0); }

std::shared_ptr<VideoConfView> MakeQtVideoConfView(platform::WindowHandle dialog) {
    return std::make_shared<QtVideoConfView>(dialog);
}

}  // namespace videoconf
