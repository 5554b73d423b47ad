// CAppSelDlg: the application picker. A dialog on the GUI thread that lists the visible,
// titled top-level windows of the display with their icons and a check mark each; the
// checked windows form the selected-window list that rchost shares. Checking a window checks
// every listed window of its process and its owner and owned windows too. Refresh lists the
// windows again and keeps the checks; Settings opens the viewport frame's Settings menu.
// Escape or the close box asks before it ends the sharing (1137 to the host window); Enter
// does nothing. A checked window that is destroyed leaves the list at once, so that a new
// window given its id later is never shared unchosen.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/screen/apppicker/selected_window_list.h"
#include "plugins/screen/apppicker/window_enumeration.h"

class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace apppicker {

// Messages to and from the host window.
inline constexpr std::uint32_t kMsgPickerWindow = 1155;  // to the host: wParam the dialog
inline constexpr std::uint32_t kMsgClosed = 1137;        // to the host: the user closed it
inline constexpr std::uint32_t kMsgBackground = 1342;    // to the dialog: wParam a COLORREF

inline constexpr const char* kTextClosing =
    "Closing Application Sharing will end the sharing of applications.";  // 1
inline constexpr const char* kTextCaption = "Application Sharing";        // 2
inline constexpr int kDialogWidth = 267;
inline constexpr int kDialogHeight = 316;

// Exported for the tests, which drive the dialog directly.
class __attribute__((visibility("default"))) CAppSelDlg final : public QDialog, public QAbstractNativeEventFilter {
  public:
    CAppSelDlg(platform::WindowHandle host, SelectedWindowList& list);
    ~CAppSelDlg() override;

    platform::WindowHandle Handle() const { return handle_; }
    // Lists the windows again, keeping the checks (no effect when the list's lock fails).
    void Refresh();
    QListWidget* List() const { return list_; }
    std::size_t IconCount() const { return iconCount_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void accept() override {}  // Enter does nothing
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    void Fill();
    void Clicked(QListWidgetItem* item);
    // Gives the related items the state of `from` and the list their windows (lock held).
    void Spread(const ListedWindow& from, bool selected);
    void SetChecked(QListWidgetItem* item, bool selected);
    void Watch(std::uint32_t window);
    void WindowDestroyed(std::uint32_t window);
    void OpenSettings();
    void BringToTop(std::uint32_t window);
    Exclusions NeverListed() const;

    platform::WindowHandle host_;
    SelectedWindowList& selected_;
    platform::WindowHandle handle_{};
    QListWidget* list_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QToolButton* settings_ = nullptr;
    std::vector<ListedWindow> windows_;  // the items' windows, by row
    std::size_t iconCount_ = 0;          // grows across refreshes, as the image list did
};

}  // namespace apppicker
