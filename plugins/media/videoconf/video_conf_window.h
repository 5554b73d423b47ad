// VideoConfWindow: the video dialog's window, the view of CVideoConfDlg on the GUI thread. It
// holds the panels in the dialog's order, lays them out in the grid, shows the status line,
// the Options menu and the snapshot dialogs, and fits the floating window that holds it to the
// grid. Its window handle is what GetData answers: the console's messages and the panels'
// commands go through it to the dialog on the start thread, posted, so that the GUI thread
// never waits for the dialog; the docked state and the background are its own.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/media/videoconf/video_conf_view.h"
#include "plugins/media/videoconf/video_console_audio.h"
#include "plugins/media/videoconf/video_grid.h"

namespace platform::qt {
class CBalloonTip;
}

namespace videoconf {

class CBroadcastStatusPicture;
class CHiddenVideosList;
class CQxVideoCtrl;
class CVideoPanel;
class VideoOptionsMenu;
class BitmapButton;

// The dialog's private messages to its window.
inline constexpr std::uint32_t UM_VIEW_STATE = platform::WM_USER + 0x136;  // lParam DialogState*
inline constexpr std::uint32_t UM_VIEW_SHOW = platform::WM_USER + 0x137;
inline constexpr std::uint32_t UM_VIEW_CHOOSE_FORMAT = platform::WM_USER + 0x13A;  // FormatChoice*
inline constexpr std::uint32_t UM_VIEW_CHOOSE_SOURCE = platform::WM_USER + 0x13B;  // SourceChoice*
inline constexpr std::uint32_t UM_VIEW_WARN = platform::WM_USER + 0x13C;           // std::string*
inline constexpr std::uint32_t UM_VIEW_CHOOSE_AVI = platform::WM_USER + 0x13F;

class VideoConfWindow : public QWidget {
  public:
    // controller: whose audio the console's voice controls drive; null without one.
    explicit VideoConfWindow(platform::WindowHandle dialog, CQxVideoCtrl* controller = nullptr);
    ~VideoConfWindow() override;

    platform::WindowHandle Handle() const { return handle_; }
    bool Docked() const { return docked_; }
    const std::vector<HiddenEntry>& HiddenEntries() const { return state_.hidden; }
    // A note at a screen point, hidden after timeMs (0: kept).
    void ShowBalloon(const QPoint& screenPoint, const QString& text, int timeMs);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    platform::LRESULT Proc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    void Forward(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    void Apply(DialogState state);
    CVideoPanel* MakePanel(const PanelState& state);
    void CheckBroadcastStatus();
    void SetStatusPicture(const char* text);
    void ApplyHidden();
    void ShowHiddenVideos(std::vector<HiddenEntry> chosen);
    void ShowHiddenList();
    void CollapseHiddenList();
    bool ListCollapsedWithEntries() const;
    void LayOutPanels(bool fit);
    void FitHostFrame();
    // The width that shows the status line's whole text while floating; 0 docked or hidden.
    int StatusLineNeededWidth() const;
    void PopupOptions();
    void OnMenuCommand(int command);
    void Snapshot(CVideoPanel& panel);
    bool ChooseSnapshotFolder();
    void SetSnapshotDir();
    void SetBackground(std::uint32_t colour);
    void ChooseFormat(const FormatChoice& choice);
    void ChooseSource(const SourceChoice& choice);
    void ChooseAviFile();
    platform::LRESULT FillPanelView(std::size_t index, struct PanelView* view) const;

    const platform::WindowHandle dialog_;
    platform::WindowHandle handle_{};
    DialogState state_;
    std::vector<CVideoPanel*> panels_;  // in the dialog's order
    QLabel* statusLine_ = nullptr;
    CBroadcastStatusPicture* statusPicture_ = nullptr;
    CHiddenVideosList* hiddenList_ = nullptr;  // made at the first hidden video
    BitmapButton* showButton_ = nullptr;
    VideoOptionsMenu* menu_ = nullptr;
    platform::qt::CBalloonTip* balloon_ = nullptr;
    VideoConsoleAudio consoleAudio_;

    Grid grid_;
    int neededWidth_ = 0;
    int neededHeight_ = 0;
    bool docked_ = false;
    bool resizePending_ = false;
    bool fitting_ = false;
    bool everShown_ = false;
    bool pictureMode_ = false;
    std::optional<QColor> background_;
    QString snapshotFolder_;
    bool snapshotBusy_ = false;
};

}  // namespace videoconf
