#include "plugins/screen/apppicker/app_sel_dlg.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/debug.h"
#include "platform/qt/widget_window.h"
#include "plugins/screen/apppicker/apppicker.h"
#include "plugins/screen/viewportkit/viewportkit.h"

namespace apppicker {
namespace {

constexpr int kWindowRole = Qt::UserRole + 1;

xcb_connection_t* Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) {
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

bool WindowManagerRuns(xcb_connection_t* c) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, Root(c), Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                                                   XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

}  // namespace

CAppSelDlg::CAppSelDlg(platform::WindowHandle host, SelectedWindowList& list)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      host_(host),
      selected_(list) {
    setObjectName("appPicker");
    setWindowTitle(kTextCaption);
    setWindowIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    list_ = new QListWidget(this);
    list_->setObjectName("windows");
    list_->setIconSize(QSize(16, 16));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::StyledPanel);
    list_->viewport()->installEventFilter(this);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName("refresh");
    refresh_->setText("Refresh");
    refresh_->setToolTip("Refresh");
    refresh_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings_ = new QToolButton(this);
    settings_->setObjectName("settings");
    settings_->setText("Settings");
    settings_->setToolTip("Settings");
    settings_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    settings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(refresh_, &QToolButton::clicked, this, [this] { Refresh(); });
    connect(settings_, &QToolButton::clicked, this, [this] { OpenSettings(); });

    // The list stretches with the dialog; the buttons follow its bottom-left corner.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_);
    buttons->addWidget(settings_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(kDialogWidth, kDialogHeight);

    handle_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                     platform::LPARAM lParam) { return WindowProc(message, wParam, lParam); });
    qApp->installNativeEventFilter(this);
    Fill();
}

CAppSelDlg::~CAppSelDlg() {
    qApp->removeNativeEventFilter(this);
    // The list goes with the dialog, under its lock (the host stopped reading it first).
    auto lock = selected_.Acquire();
    if (!lock.owns_lock()) platform::DebugLine("apppicker: the list's lock was not free at the end");
    selected_.Clear();
}

Exclusions CAppSelDlg::NeverListed() const {
    Exclusions e;
    e.ownPid = static_cast<std::uint32_t>(::getpid());
    ZqViewportState frame;
    ::GetZqViewportState(&frame);
    for (std::uint32_t w : {frame.dragWindow, frame.viewportWindow, frame.drawingWindow,
                            frame.toolsWindow, frame.borderWindows[0], frame.borderWindows[1],
                            frame.borderWindows[2], frame.borderWindows[3]})
        if (w != 0) e.windows.insert(w);
    e.windows.insert(static_cast<std::uint32_t>(const_cast<CAppSelDlg*>(this)->winId()));
    return e;
}

void CAppSelDlg::Fill() {
    list_->clear();
    windows_ = EnumerateWindows(Connection(), Root(Connection()), NeverListed());
    const QIcon fallback = style()->standardIcon(QStyle::SP_DesktopIcon);
    for (const ListedWindow& w : windows_) {
        auto* item = new QListWidgetItem(w.icon.isNull() ? fallback : QIcon(QPixmap::fromImage(w.icon)),
                                         w.title, list_);
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(kWindowRole, static_cast<qulonglong>(w.id));
        item->setCheckState(selected_.Contains(w.id) ? Qt::Checked : Qt::Unchecked);
        ++iconCount_;
    }
}

void CAppSelDlg::SetChecked(QListWidgetItem* item, bool selected) {
    item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
}

void CAppSelDlg::Spread(const ListedWindow& from, bool selected) {
    for (int row = 0; row < list_->count(); ++row) {
        const ListedWindow& w = windows_[static_cast<std::size_t>(row)];
        if (w.id == from.id || !Related(from, w)) continue;
        SetChecked(list_->item(row), selected);
        if (selected) {
            if (selected_.Add(w.id)) Watch(w.id);
        } else {
            selected_.Remove(w.id);
        }
    }
}

void CAppSelDlg::Refresh() {
    auto lock = selected_.Acquire();
    if (!lock.owns_lock()) return;
    Fill();
    for (const ListedWindow& w : std::vector<ListedWindow>(windows_))
        if (selected_.Contains(w.id)) Spread(w, true);
}

void CAppSelDlg::Clicked(QListWidgetItem* item) {
    auto lock = selected_.Acquire();
    if (!lock.owns_lock()) return;  // the list is busy: the click is ignored
    const int row = list_->row(item);
    if (row < 0 || static_cast<std::size_t>(row) >= windows_.size()) return;
    const ListedWindow clicked = windows_[static_cast<std::size_t>(row)];
    const bool selected = !selected_.Contains(clicked.id);
    if (selected) {
        selected_.Add(clicked.id);
        Watch(clicked.id);
    } else {
        selected_.Remove(clicked.id);
    }
    SetChecked(item, selected);
    if (selected) BringToTop(clicked.id);
    Spread(clicked, selected);
}

void CAppSelDlg::Watch(std::uint32_t window) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    // Its DestroyNotify reaches this connection.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void CAppSelDlg::WindowDestroyed(std::uint32_t window) {
    {
        auto lock = selected_.Acquire();
        if (lock.owns_lock()) selected_.Remove(window);
    }
    for (int row = 0; row < list_->count(); ++row)
        if (windows_[static_cast<std::size_t>(row)].id == window) {
            delete list_->takeItem(row);
            windows_.erase(windows_.begin() + row);
            break;
        }
}

bool CAppSelDlg::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
    const std::uint32_t window = destroyed->window;
    bool listed = false;
    for (const ListedWindow& w : windows_) listed |= w.id == window;
    bool selected = false;
    {
        auto lock = selected_.Acquire();
        selected = lock.owns_lock() && selected_.Contains(window);
    }
    if (listed || selected) WindowDestroyed(window);
    return false;
}

void CAppSelDlg::BringToTop(std::uint32_t window) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    if (WindowManagerRuns(c)) {
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = window;
        ask.type = Atom(c, "_NET_ACTIVE_WINDOW");
        ask.data.data32[0] = 2;  // from a pager: the user asked for it
        ask.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, Root(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ask));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(c);
}

void CAppSelDlg::OpenSettings() {
    ZqViewportState frame;
    ::GetZqViewportState(&frame);
    if (frame.exists == 0 || frame.dragWindow == 0) return;
    // The drag bar's own Settings button opens its menu at the cursor; the chosen command
    // goes to the drag bar's frame.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (static_cast<std::uint32_t>(top->effectiveWinId()) != frame.dragWindow) continue;
        for (auto* button : top->findChildren<QAbstractButton*>())
            if (button->toolTip() == "Settings") {
                button->click();
                return;
            }
    }
}

bool CAppSelDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton)
            if (QListWidgetItem* item = list_->itemAt(press->position().toPoint())) Clicked(item);
        return true;
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) return true;
    return QDialog::eventFilter(watched, event);
}

void CAppSelDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

void CAppSelDlg::reject() {
    QMessageBox ask(QMessageBox::Warning, kTextCaption, kTextClosing,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    ask.setObjectName("closingQuestion");
    ask.setTextFormat(Qt::PlainText);
    if (ask.exec() != QMessageBox::Ok) return;
    if (host_ != platform::WindowHandle{}) platform::PostMessage(host_, kMsgClosed, 0, 0);
    hide();
}

platform::LRESULT CAppSelDlg::WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                         platform::LPARAM) {
    if (message == kAppPickerShow) {
        show();
        raise();
        return 0;
    }
    if (message != kMsgBackground) return 0;
    // A COLORREF: 0x00BBGGRR.
    const auto colour = static_cast<std::uint32_t>(wParam);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    setPalette(p);
    setAutoFillBackground(true);
    return 1;
}

}  // namespace apppicker
