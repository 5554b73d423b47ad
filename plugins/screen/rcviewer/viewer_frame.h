// CViewerFrame: the viewer's window on the GUI thread: the toolbar, the options menu, the
// "Scale:" label and the display. It takes the decoder's news as window messages (its handle
// is what GetData answers), fits itself to the picture or the picture to itself, enters and
// leaves full-screen mode with its sliding tab, takes snapshots, and carries the clipboard
// while remote control is on.
//
// Everything here runs on the GUI thread and never waits on the session: what it sends goes
// through the shared FIFO.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_messages.h"
#include "plugins/screen/rcviewer/display_scale.h"
#include <vector>
#include "plugins/screen/rcviewer/full_screen_tab.h"
#include "plugins/screen/rcviewer/viewer_shared.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace rcviewer {

class CColourPalette;
class CViewport;
class DisplayWidget;


// Strings of the viewer.
inline constexpr const char* kTextFileNotSaved = "File not saved";          // 169
inline constexpr const char* kTextFileSaved = "File %1 saved";              // 165
inline constexpr const char* kTextSnapshotFailed = "Snapshot failed";       // 166
inline constexpr const char* kTextCurrentDir = "Current snapshot dir: %1";  // 167
inline constexpr const char* kTextNoDir = "Snapshot directory not selected";  // 168
inline constexpr const char* kTextSelectDirectory = "Select Directory:";    // 164
inline constexpr const char* kTextBrowseForFolder = "Browse for Folder";    // 32785
inline constexpr const char* kTextNoPermission =
    "You don't have permission to save in this location.\n"
    "Contact the administrator to obtain permission.\n\n"
    "Would you like to save in the Documents folder instead?\n"
    "(If you choose 'No' you will need to select a different directory)";  // 32784

inline constexpr int kToolbarHeight = 30;
inline constexpr int kTooltipMs = 1500;

class ViewerFrame final : public QMainWindow {
  public:
    explicit ViewerFrame(std::shared_ptr<ViewerShared> shared);
    ~ViewerFrame() override;

    platform::WindowHandle Handle() const { return handle_; }
    DisplayWidget* Display() const { return display_; }
    CViewport* Overlay() const { return overlay_; }
    // The whiteboard on (the annotation tools, palette, font and thickness) or off.
    void SetWhiteBoard(bool on);
    bool FullScreenMode() const { return fullScreen_; }
    FullScreenTab* Tab() const { return tab_; }
    const std::filesystem::path& SnapshotFolder() const { return snapshotFolder_; }
    QString ScaleText() const;
    // The text of the last tip shown.
    const QString& LastTip() const { return lastTip_; }

    // Commands of the toolbar, the options menu and the tab.
    void TakeSnapshot();
    void SetSnapshotDirectory();
    void SendCtrlAltDel();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Shows a text at a point of the screen for 1500 ms.
    void ShowTip(const QString& text, const QPoint& at);
    // The folder that "Documents" names.
    static std::filesystem::path DocumentsFolder();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    void BuildToolbar();
    void FormatApplied(bool sizeChanged);
    void SetRemoteControl(bool on);
    void ClipboardFromHost(const std::string& text);
    void ClipboardChanged();
    void FitWindowToPicture();
    void FitPictureToWindow();
    void UpdateScaleLabel();
    void UpdateCtrlAltDelButton();
    void Maximize();
    // Chooses the snapshot folder (the folder test and the Documents question); false when
    // none was chosen.
    bool ChooseFolder();
    bool PictureSize(int& w, int& h, bool* wholeScreen = nullptr) const;
    // The local screen saver is off while the viewer runs, and back as it was afterwards.
    void SwitchScreenSaverOff();
    void RestoreScreenSaver();

    std::shared_ptr<ViewerShared> shared_;
    platform::WindowHandle handle_{};
    DisplayWidget* display_ = nullptr;
    CViewport* overlay_ = nullptr;
    CColourPalette* palette_ = nullptr;
    QAction* paletteAction_ = nullptr;
    std::vector<QAction*> toolActions_;
    QAction* eraseAll_ = nullptr;
    QAction* fontAction_ = nullptr;
    QMenu* thicknessMenu_ = nullptr;
    bool whiteBoard_ = false;
    QWidget* bar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* scaleLabel_ = nullptr;
    QMenu* options_ = nullptr;
    QAction* ctrlAltDel_ = nullptr;
    QPointer<FullScreenTab> tab_;

    bool closeAllowed_ = true;
    bool dockedByConsole_ = false;
    bool fullScreen_ = false;
    bool remoteControl_ = false;
    bool ctrlAltDelAnswer_ = false;
    bool settingClipboard_ = false;
    bool snapshotBusy_ = false;
    bool fitting_ = false;
    QRect savedGeometry_;
    DisplayScale savedScale_;
    std::filesystem::path snapshotFolder_;
    QString lastTip_;
    struct ScreenSaver {
        std::uint16_t timeout, interval;
        std::uint8_t blanking, exposures;
    };
    std::optional<ScreenSaver> savedSaver_;
};

}  // namespace rcviewer
