// A computer window on this PC and on the other PC (through the answering engine): the tree
// and the list fill, and the six operations with their questions, refusals and replies act
// on real files of a temporary C:\.
#include <sys/stat.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/manager/confirm_delete_dlg.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tests/window_rig.h"

namespace ftx {
namespace {

using testing::AnswerNextModal;
using testing::Press;
using testing::SpinUntil;
using testing::WindowRig;
namespace fs = std::filesystem;

class ComputerWindow : public ::testing::TestWithParam<bool> {
  protected:
    WindowRig rig{GetParam()};
    const char* Side() const { return GetParam() ? "this-pc" : "other-pc"; }
};

INSTANTIATE_TEST_SUITE_P(ThisPcAndOtherPc, ComputerWindow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ThisPc" : "OtherPc"; });

// Types into the open editor and commits it.
void EditTo(QAbstractItemView* view, const QModelIndex& index, const QString& text) {
    view->setCurrentIndex(index);
    view->edit(index);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (editor = view->findChild<QLineEdit*>()) != nullptr && editor->isVisible(); }));
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
}

TEST_P(ComputerWindow, ListingFillsTheTreeAndTheList) {
    rig.Write("a.txt", "1");
    rig.Write("A.txt", "22");
    rig.Write("notes", "333");
    fs::create_directories(rig.Local("docs/inner"));
    fs::create_directories(rig.Local("music"));
    rig.Open();
    // Names that differ only in case are two rows on a case-sensitive drive; folders only
    // in the tree.
    // (The two compare equal without regard to case: their order is not fixed.)
    auto names = rig.ListNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], "notes");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt", "notes"}));
    auto& items = rig.win->Tree()->Items();
    const QModelIndex root = items.IndexOf(rig.doc.Root());
    ASSERT_EQ(items.rowCount(root), 2);
    EXPECT_EQ(items.data(items.index(0, 0, root), Qt::DisplayRole).toString(), "docs");
    EXPECT_EQ(items.data(items.index(1, 0, root), Qt::DisplayRole).toString(), "music");
    EXPECT_EQ(items.data(root, Qt::DisplayRole).toString(), "C:\\");
    // Depth 2 tells the tree that docs has a subfolder (its plus button).
    EXPECT_TRUE(items.hasChildren(items.index(0, 0, root)));
    EXPECT_FALSE(items.hasChildren(items.index(1, 0, root)));
    EXPECT_EQ(rig.win->List()->Rows().data(rig.Row("notes").siblingAtColumn(2), Qt::DisplayRole).toString(), "unknown");
    rig.win->Tree()->expand(root);
    testing::Screenshot(rig.win.get(), std::string("computer-window-") + Side());
    // Each of the two case twins is deleted on its own.
    rig.settings.confirmDelete = false;
    rig.SelectRows({"A.txt"});
    rig.win->List()->DeleteSelected(1);
    ASSERT_TRUE(SpinUntil([&] { return rig.ListNames().size() == 2 && !rig.win->Busy(); }));
    EXPECT_TRUE(fs::exists(rig.Local("a.txt")));
    EXPECT_FALSE(fs::exists(rig.Local("A.txt")));
}

TEST_P(ComputerWindow, NewFolderTakesTheNextFreeNameAndOpensItForEditing) {
    fs::create_directories(rig.Local("Folder"));
    fs::create_directories(rig.Local("Folder1"));
    rig.Open();
    rig.win->Tree()->setFocus();
    QTest::keyClick(rig.win->Tree(), Qt::Key_Insert);
    ASSERT_TRUE(SpinUntil([&] { return rig.win->Tree()->Editing(); }));
    EXPECT_TRUE(fs::is_directory(rig.Local("Folder2")));
    EXPECT_EQ(rig.win->Tree()->SelectedNode()->GetName(), "Folder2");
    auto* editor = rig.win->Tree()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    testing::Screenshot(rig.win.get(), std::string("new-folder-") + Side());
    // A character outside Windows-1252 cannot be typed into the name.
    editor->selectAll();
    QTest::keyClicks(editor, "Plans");
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(QChar(0x65E5)), Qt::NoModifier);
    EXPECT_EQ(editor->text(), "Plans");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return fs::is_directory(rig.Local("Plans")) && !rig.win->Busy(); }));
    EXPECT_FALSE(fs::exists(rig.Local("Folder2")));
    EXPECT_EQ(rig.win->Tree()->SelectedNode()->GetName(), "Plans");
}

TEST_P(ComputerWindow, RenamingFiles) {
    rig.Write("case.txt");
    rig.Write("old.txt");
    rig.Write("locked.txt");
    ::chmod(rig.Local("locked.txt").c_str(), 0444);
    rig.Open();
    // The same name in other case is a rename.
    EditTo(rig.win->List(), rig.Row("case.txt"), "CASE.txt");
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(rig.Local("CASE.txt")) && !rig.win->Busy(); }));
    EXPECT_FALSE(fs::exists(rig.Local("case.txt")));
    EXPECT_TRUE(SpinUntil([&] { return rig.Row("CASE.txt").isValid(); }));
    // A full path typed renames the file in its own folder.
    EditTo(rig.win->List(), rig.Row("old.txt"), "C:\\elsewhere\\new.txt");
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(rig.Local("new.txt")) && !rig.win->Busy(); }));
    EXPECT_FALSE(fs::exists(rig.Local("elsewhere")));
    // A read-only file asks the protected-item question first; Cancel keeps it.
    std::vector<QString> asked;
    AnswerNextModal([](QWidget* m) { Press(m, "Cancel"); }, &asked);
    EditTo(rig.win->List(), rig.Row("locked.txt"), "unlocked.txt");
    ASSERT_TRUE(SpinUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked[0], "Warning - Protected File|locked.txt is a read-only file.\n\nAre you sure you want to continue?");
    QTest::qWait(200);
    EXPECT_TRUE(fs::exists(rig.Local("locked.txt")));
    AnswerNextModal([](QWidget* m) { Press(m, "OK"); });
    EditTo(rig.win->List(), rig.Row("locked.txt"), "unlocked.txt");
    EXPECT_TRUE(SpinUntil([&] { return fs::exists(rig.Local("unlocked.txt")) && !rig.win->Busy(); }));
}

TEST_P(ComputerWindow, RenamingAFolder) {
    fs::create_directories(rig.Local("before/inside"));
    rig.Open();
    auto& items = rig.win->Tree()->Items();
    EditTo(rig.win->Tree(), items.IndexOf(rig.doc.FindNode("C:\\before")), "after");
    ASSERT_TRUE(SpinUntil([&] { return fs::is_directory(rig.Local("after/inside")) && !rig.win->Busy(); }));
    EXPECT_TRUE(SpinUntil([&] { return rig.doc.FindNode("C:\\after") != nullptr; }));
    EXPECT_EQ(items.data(items.IndexOf(rig.doc.FindNode("C:\\after")), Qt::DisplayRole).toString(), "after");
}

TEST_P(ComputerWindow, DeletingSelectedFiles) {
    for (const char* f : {"x1.txt", "x2.txt", "x3.txt", "y1.txt", "y2.txt", "y3.txt", "z1.txt", "single.txt"})
        rig.Write(f);
    rig.Open();
    // Yes To All at the first question: all three go, one after another, no more questions.
    std::vector<QString> asked;
    AnswerNextModal([](QWidget* m) {
        EXPECT_TRUE(static_cast<CConfirmDeleteDlg*>(m)->YesToAllButton()->isEnabled());
        testing::Screenshot(m, "confirm-delete");
        Press(m, "Yes To &All");
    }, &asked);
    rig.SelectRows({"x1.txt", "x2.txt", "x3.txt"});
    QTest::keyClick(rig.win->List(), Qt::Key_Delete);
    ASSERT_TRUE(SpinUntil([&] { return !fs::exists(rig.Local("x3.txt")) && !rig.win->Busy(); }));
    EXPECT_FALSE(fs::exists(rig.Local("x1.txt")));
    EXPECT_FALSE(fs::exists(rig.Local("x2.txt")));
    EXPECT_EQ(asked.size(), 1u);
    if (!rig.local) EXPECT_EQ(rig.Sent(DEL_FILE), 3u);
    // "No" skips one file and goes on with the next.
    AnswerNextModal([&](QWidget* m) {
        Press(m, "Yes");
        AnswerNextModal([&](QWidget* m2) {
            Press(m2, "No");
            AnswerNextModal([](QWidget* m3) { Press(m3, "Yes"); });
        });
    });
    rig.SelectRows({"y1.txt", "y2.txt", "y3.txt"});
    rig.win->DeleteCommand();
    ASSERT_TRUE(SpinUntil([&] { return !fs::exists(rig.Local("y3.txt")) && !rig.win->Busy(); }));
    EXPECT_FALSE(fs::exists(rig.Local("y1.txt")));
    EXPECT_TRUE(fs::exists(rig.Local("y2.txt")));
    // Escape deletes nothing; a single item offers no Yes To All.
    bool allEnabled = true;
    AnswerNextModal([&](QWidget* m) {
        allEnabled = static_cast<CConfirmDeleteDlg*>(m)->YesToAllButton()->isEnabled();
        QTest::keyClick(m, Qt::Key_Escape);
    });
    rig.SelectRows({"single.txt"});
    rig.win->List()->DeleteSelected(1);
    EXPECT_FALSE(allEnabled);
    QTest::qWait(300);
    EXPECT_TRUE(fs::exists(rig.Local("single.txt")));
    EXPECT_EQ(rig.win->deleteConfirm, 0);
}

TEST_P(ComputerWindow, DeletingAFolderTreeAsksWithItsDisplayFolder) {
    rig.Write("top/sub dir/f.txt");
    rig.Open();
    rig.ShowFolder("C:\\top");
    std::vector<QString> asked;
    AnswerNextModal([](QWidget* m) { Press(m, "Yes"); }, &asked);
    ASSERT_TRUE(rig.win->Tree()->Select(rig.doc.FindNode("C:\\top\\sub dir")));
    rig.win->Tree()->setFocus();
    QTest::keyClick(rig.win->Tree(), Qt::Key_Delete);
    ASSERT_TRUE(SpinUntil([&] { return !fs::exists(rig.Local("top/sub dir")) && !rig.win->Busy(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].toStdString(),
              std::string(rig.local ? "Accessing This Computer" : "Accessing the Other Computer") +
                  "|Are you sure you want to delete this folder?\n\nC:\\Top\\sub dir");
    EXPECT_EQ(rig.doc.FindNode("C:\\top\\sub dir"), nullptr);
}

TEST_P(ComputerWindow, LaunchingOpensTheFileOnItsOwnComputer) {
    platform::testing::TempDir bin;
    const fs::path record = bin.Path() / "opened";
    {
        std::ofstream s(bin.Path() / "xdg-open");
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
    }
    fs::permissions(bin.Path() / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = ::getenv("PATH");
    ::setenv("PATH", (bin.Path().string() + ":" + oldPath).c_str(), 1);
    rig.Write("report.doc");
    rig.Open();
    rig.win->List()->setCurrentIndex(rig.Row("report.doc"));
    rig.win->List()->setFocus();
    QTest::keyClick(rig.win->List(), Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return fs::exists(record) && !rig.win->Busy(); }));
    ::setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, rig.Local("report.doc").string());
    if (!rig.local) EXPECT_EQ(rig.Sent(LAUNCH_FILE), 1u);
}

TEST_P(ComputerWindow, RefreshListsTheShownFolderAgain) {
    rig.Write("first.txt");
    rig.Open();
    rig.Write("second.txt");
    rig.win->Refresh();
    EXPECT_TRUE(SpinUntil([&] { return rig.ListNames().size() == 2 && !rig.win->Busy(); }));
}

TEST_P(ComputerWindow, BusyAndRefused) {
    fs::create_directories(rig.Local("one"));
    rig.Open();
    const std::size_t listings = rig.Sent(FIND_FILES);
    if (!rig.local) rig.other->answering_ = false;  // the listing stays outstanding
    ASSERT_EQ(rig.win->RetrieveDir("C:\\one", 2, 1, 1), 1);
    const int beeps = rig.beeper.beeps;
    EXPECT_EQ(rig.win->RetrieveDir("C:\\one", 2, 1, 1), 0);
    EXPECT_EQ(rig.beeper.beeps, beeps + 1);
    if (!rig.local) {
        QTest::qWait(300);
        EXPECT_EQ(rig.Sent(FIND_FILES), listings + 1);
        rig.other->answering_ = true;
        rig.win->Tree()->collapseAll();
        // Ends the outstanding wait: its dialog's Cancel.
        ASSERT_TRUE(SpinUntil([&] { return rig.front->LastWait() && rig.front->LastWait()->Dialog(); }, 40000));
        rig.front->LastWait()->Dialog()->CancelButton()->click();
    }
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy(); }));
    // A path longer than its field is refused, never cut.
    const std::size_t sent = rig.Sent(FIND_FILES);
    EXPECT_EQ(rig.win->RetrieveDir("C:\\" + std::string(257, 'p'), 2, 1, 1), 0);
    EXPECT_EQ(rig.beeper.beeps, beeps + 2);
    EXPECT_FALSE(rig.win->Busy());
    QTest::qWait(100);
    EXPECT_EQ(rig.Sent(FIND_FILES), sent);
}

}  // namespace
}  // namespace ftx
