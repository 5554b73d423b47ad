// The application picker on the program's Xvfb, against windows of another X client that
// carry the EWMH properties a window manager and its programs would set: what is listed, how a
// check spreads, Refresh, destroyed windows, the keys and the host's notices.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QDir>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/widget_window.h"
#include "plugins/screen/apppicker/app_sel_dlg.h"
#include "plugins/screen/apppicker/apppicker.h"
#include "plugins/screen/apppicker/selected_window_list.h"
#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/viewportkit/viewportkit.h"

namespace {

using apppicker::CAppSelDlg;
using apppicker::SelectedWindowList;

// Another X client that makes test windows and stands in for the window manager's list.
class Programs {
  public:
    // A connection of its own makes these windows foreign to Qt's connection, as another program's
    // would be. The null name takes the display from DISPLAY.
    Programs() {
        c_ = xcb_connect(nullptr, nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    // Closing the connection makes the server destroy the windows that are left, but the list on
    // the root window stays until someone writes it again.
    ~Programs() { xcb_disconnect(c_); }
    struct Spec {
        std::string title;
        std::uint32_t pid = 0;
        xcb_window_t owner = 0;
        const char* type = nullptr;  // "_NET_WM_WINDOW_TYPE_DOCK" ...
        std::uint32_t iconColour = 0;  // 0: no _NET_WM_ICON
        bool mapped = true;
    };
    // Makes one window and publishes it at once. A field left at its default leaves its property
    // off the window altogether, which is how a window without title, process or owner is made.
    xcb_window_t Make(const Spec& s, int x = 10, int y = 10) {
        const xcb_window_t w = xcb_generate_id(c_);
        // The values follow the order of the mask bits: background first, then override-redirect,
        // which lets the window be mapped without a window manager stepping in.
        const std::uint32_t values[] = {screen_->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, x, y, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (!s.title.empty())
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                                static_cast<std::uint32_t>(s.title.size()), s.title.data());
        if (s.pid != 0)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &s.pid);
        if (s.owner != 0)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &s.owner);
        if (s.type) {
            const xcb_atom_t type = Atom(s.type);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &type);
        }
        if (s.iconColour != 0) {
            // One picture in the property's layout: width, height, then the pixels. The resize
            // fills only the new elements, so the two 16s stay in front and the total is 2 + 16 *
            // 16 = 258 words.
            std::vector<std::uint32_t> icon{16, 16};
            icon.resize(2 + 256, 0xFF000000u | s.iconColour);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                                static_cast<std::uint32_t>(icon.size()), icon.data());
        }
        if (s.mapped) xcb_map_window(c_, w);
        made_.push_back(w);
        Publish();
        return w;
    }
    void Destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        // The id leaves the record before the list is published, or the list would go on naming a
        // destroyed window.
        std::erase(made_, w);
        Publish();
    }
    // _NET_CLIENT_LIST: this client's windows, plus others (the process's own).
    void Publish(const std::vector<xcb_window_t>& others = {}) {
        // An empty argument keeps the earlier extra windows, so the calls from Make and Destroy do
        // not drop them. A non-empty one replaces them all rather than adding to them.
        extra_ = others.empty() ? extra_ : others;
        std::vector<xcb_window_t> all = made_;
        all.insert(all.end(), extra_.begin(), extra_.end());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                            32, static_cast<std::uint32_t>(all.size()), all.data());
        // The focus query is only a round trip: its reply shows that the server has handled every
        // earlier request of this connection, so the dialog, reading over another connection, sees
        // the new state.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    xcb_connection_t* Connection() const { return c_; }

  private:
    // Creates the atom when the server does not know it yet; 0 when the request fails.
    xcb_atom_t Atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return r ? r->atom : 0;
    }
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    std::vector<xcb_window_t> made_;
    std::vector<xcb_window_t> extra_;
};

// The fixture for every test here. The dialog is per test, but the selected-window list belongs to
// the process and would carry checks from one test into the next if it were not emptied.
class Picker : public ::testing::Test {
  protected:
    void TearDown() override {
        // The dialog goes first, while this thread does not yet hold the list's lock.
        dialog_.reset();
        auto lock = apppicker::TheSelectedWindowList().Acquire();
        apppicker::TheSelectedWindowList().Clear();
    }
    // Opens a dialog without a host window. The short wait runs the event loop, so that the list
    // is shown and laid out before a test asks for item positions.
    CAppSelDlg& Open() {
        dialog_ = std::make_unique<CAppSelDlg>(platform::WindowHandle{}, apppicker::TheSelectedWindowList());
        dialog_->show();
        QTest::qWait(50);
        return *dialog_;
    }
    std::vector<QString> Titles() {
        std::vector<QString> titles;
        for (int i = 0; i < dialog_->List()->count(); ++i) titles.push_back(dialog_->List()->item(i)->text());
        return titles;
    }
    // Answers the first item with the title, or null; the tests therefore give their windows
    // different titles.
    QListWidgetItem* Item(const QString& title) {
        for (int i = 0; i < dialog_->List()->count(); ++i)
            if (dialog_->List()->item(i)->text() == title) return dialog_->List()->item(i);
        return nullptr;
    }
    // Clicks as a user would. The event goes to the viewport because item views take their mouse
    // input there, and visualItemRect answers in the viewport's coordinates. A missing item
    // records a failure and leaves only this helper; the test itself runs on.
    void Click(const QString& title) {
        QListWidgetItem* item = Item(title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        const QRect r = dialog_->List()->visualItemRect(item);
        QTest::mouseClick(dialog_->List()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Keyed by title, so comparisons do not depend on the order of the rows.
    std::map<QString, bool> Checks() {
        std::map<QString, bool> checks;
        for (int i = 0; i < dialog_->List()->count(); ++i)
            checks[dialog_->List()->item(i)->text()] = dialog_->List()->item(i)->checkState() == Qt::Checked;
        return checks;
    }
    // Answers a copy. It is complete before the lock is released, so the caller may look at it
    // while the list changes.
    std::vector<std::uint32_t> Selected() {
        auto& list = apppicker::TheSelectedWindowList();
        auto lock = list.Acquire();
        return list.Windows();
    }

    Programs programs;
    std::unique_ptr<CAppSelDlg> dialog_;
};

TEST_F(Picker, ListsVisibleTitledWindowsWithIconsAndNothingItMustNot) {
    // The fields are title, process, owner, type, icon colour and mapped. Of the six windows only
    // the first two may be listed: 1003 has no title, 1004 and 1005 are a dock and a desktop, and
    // 1006 is never mapped.
    programs.Make({"Editor", 1001, 0, nullptr, 0x00C000});
    programs.Make({"Viewer", 1002});
    programs.Make({"", 1003});
    programs.Make({"Panel", 1004, 0, "_NET_WM_WINDOW_TYPE_DOCK"});
    programs.Make({"Desktop", 1005, 0, "_NET_WM_WINDOW_TYPE_DESKTOP"});
    programs.Make({"Hidden", 1006, 0, nullptr, 0, false});
    // The process's own windows: a top-level of its own and the viewport frame's.
    QWidget own;
    own.setWindowTitle("Console");
    own.show();
    ASSERT_EQ(StartZqViewport(100, 100, 300, 200, 1, 24, 3, 1, -1, -1, 0, nullptr), 1);
    QTest::qWait(100);
    ZqViewportState frame;
    GetZqViewportState(&frame);
    // The process's own windows must stand in the client list too. The picker looks only at
    // windows named there, so without this they would be missing for the wrong reason and the
    // exclusion would go untested.
    programs.Publish({static_cast<xcb_window_t>(own.winId()), frame.dragWindow, frame.drawingWindow,
                      frame.toolsWindow});
    Open();
    EXPECT_EQ(Titles(), (std::vector<QString>{"Editor", "Viewer"}));
    // The window's own icon, and the default for one without.
    const QImage editor = Item("Editor")->icon().pixmap(16, 16).toImage();
    // A pixel in the middle of the icon; the mask drops the alpha byte, leaving the colour given
    // to Make.
    EXPECT_EQ(editor.pixel(8, 8) & 0xFFFFFF, 0x00C000u);
    EXPECT_FALSE(Item("Viewer")->icon().isNull());
    for (auto [title, checked] : Checks()) EXPECT_FALSE(checked) << title.toStdString();
    dialog_->grab().save(QDir::temp().filePath("apppicker-list.png"));
    StopZqViewport();
}

TEST_F(Picker, ACheckSpreadsToItsProcessAndOwnersAndUncheckingReleasesTheList) {
    const xcb_window_t a1 = programs.Make({"Mail", 2001});
    const xcb_window_t a2 = programs.Make({"Mail - compose", 2001});
    // Tied to the mail window by ownership alone, as its process differs. The calculator has
    // neither tie and must stay unchecked throughout.
    const xcb_window_t b = programs.Make({"Attach file", 2002, a1});
    programs.Make({"Calculator", 2003});
    Open();
    Click("Mail");
    EXPECT_EQ(Checks(), (std::map<QString, bool>{
                            {"Mail", true}, {"Mail - compose", true}, {"Attach file", true}, {"Calculator", false}}));
    EXPECT_EQ(Selected(), (std::vector<std::uint32_t>{a1, a2, b}));
    // Unchecking it unchecks them all again.
    Click("Mail");
    EXPECT_EQ(Checks(), (std::map<QString, bool>{
                            {"Mail", false}, {"Mail - compose", false}, {"Attach file", false}, {"Calculator", false}}));
    auto& list = apppicker::TheSelectedWindowList();
    auto lock = list.Acquire();
    // Both values matter: erasing the three ids one by one would bring the count to 0 and still
    // leave the vector's buffer allocated.
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 0u);
}

TEST_F(Picker, RefreshKeepsChecksAndADestroyedWindowLeavesTheList) {
    programs.Make({"Notes", 3001});
    // A second client, so that its window can go while the first client's stays. Its Make
    // overwrites the client list with its own window only, which is why the first client publishes
    // a joint list next.
    Programs other;
    const xcb_window_t gone = other.Make({"Terminal", 3002});
    programs.Publish({gone});
    Open();
    Click("Terminal");
    Click("Notes");
    ASSERT_EQ(Selected().size(), 2u);
    dialog_->Refresh();
    EXPECT_EQ(Checks(), (std::map<QString, bool>{{"Notes", true}, {"Terminal", true}}));
    // The program ends: its window leaves the list at once.
    other.Destroy(gone);
    // The news of the destruction reaches the dialog through the event loop, which qWaitFor runs
    // between its checks. Each check takes and releases the lock, so the dialog can get it in
    // between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Selected().size() == 1; }, 3000));
    EXPECT_EQ(Item("Terminal"), nullptr);
    // The next client may get the same id: its window is not shared.
    Programs next;
    const xcb_window_t again = next.Make({"Stranger", 3003});
    // This replaces the extra window of before, so the list now names the notes window and the
    // stranger.
    programs.Publish({again});
    QTest::qWait(100);
    EXPECT_EQ(Selected().size(), 1u);
    for (std::uint32_t w : Selected()) EXPECT_NE(w, again);
    dialog_->Refresh();
    EXPECT_EQ(Checks(), (std::map<QString, bool>{{"Notes", true}, {"Stranger", false}}));
}

TEST_F(Picker, TheExportsTellTheHostAndEscapeAsksBeforeItEndsTheSharing) {
    programs.Make({"Sheet", 4001});
    rchosttest::NotifyWindow host;
    SelectedWindowList* list = StartAppSel(host.Pointer());
    ASSERT_EQ(list, &apppicker::TheSelectedWindowList());
    const auto picker = host.WaitFor(apppicker::kMsgPickerWindow);
    ASSERT_TRUE(picker.has_value());
    // The message carries the handle as a pointer's number, so it is turned back by the reverse of
    // the casts in StartAppSel.
    const platform::WindowHandle handle =
        platform::WindowHandleFromPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(picker->wParam)));
    auto* dialog = qobject_cast<QDialog*>(platform::qt::WidgetFromHandle(handle));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible()) << "made hidden; the host shows it";
    EXPECT_EQ(dialog->size(), QSize(267, 316));
    dialog->show();
    QTest::qWait(50);
    // 1342 paints the background.
    EXPECT_EQ(platform::SendMessage(handle, apppicker::kMsgBackground, 0x00FF8000, 0), 1);
    // A COLORREF holds red in its lowest byte: 0x00FF8000 is red 00, green 80 and blue FF.
    EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(0x00, 0x80, 0xFF));

    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    // Escape asks; Cancel keeps everything, OK tells the host and hides the dialog.
    QString asked;
    // Cancel comes first because OK hides the dialog, which would leave nothing to press Escape
    // in.
    for (auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        // Set before the key press, since the question box runs an event loop of its own and the
        // key press returns only when the box is answered. The timer fires inside that loop and
        // finds the box among the top-level widgets.
        QTimer::singleShot(200, [&, answer] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    asked = box->text();
                    box->button(answer)->click();
                }
        });
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(asked, "Closing Application Sharing will end the sharing of applications.");
        if (answer == QMessageBox::Cancel) {
            EXPECT_TRUE(dialog->isVisible());
            // Absence can only be shown by waiting, so the bound is kept short.
            EXPECT_FALSE(host.WaitFor(apppicker::kMsgClosed, std::chrono::milliseconds(300)).has_value());
        }
    }
    EXPECT_TRUE(host.WaitFor(apppicker::kMsgClosed).has_value());
    EXPECT_FALSE(dialog->isVisible());
    StopAppSel();
    // The dialog pointer must not be used after the stop; asking by handle shows that the widget
    // is gone without touching it.
    EXPECT_EQ(platform::qt::WidgetFromHandle(handle), nullptr);
}

TEST_F(Picker, SettingsOpensTheViewportFramesMenu) {
    ASSERT_EQ(StartZqViewport(100, 100, 300, 200, 1, 24, 3, 1, -1, -1, 0, nullptr), 1);
    QTest::qWait(100);
    Open();
    QMenu* shown = nullptr;
    // Set before the click, in case the click does not return while the menu is open. Closing the
    // menu then lets the test go on.
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) shown = menu;
        if (shown) shown->close();
    });
    dialog_->findChild<QToolButton*>("settings")->click();
    // Longer than the timer's 300 ms, so the timer also fires when the click returns at once, and
    // does so while the variable it writes still exists.
    QTest::qWait(500);
    EXPECT_NE(shown, nullptr);
    StopZqViewport();
}

}  // namespace
