// The file list's filter, sorting, selection commands and streaming rows, and the folder
// tree's settle timer, expansion, "go to" walk and refusals, in a computer window over a
// temporary C:\ (the other PC where the requests it sends are counted).
#include <sys/stat.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "plugins/filexfer/manager/model/tests/reply_records.h"
#include "plugins/filexfer/manager/tests/window_rig.h"

namespace ftx {
namespace {

using testing::AnswerNextModal;
using testing::Press;
using testing::SpinUntil;
using testing::WindowRig;
namespace fs = std::filesystem;

TEST(FileListFilter, Table) {
    CPmxDoc doc(nullptr);
    SDriveInfo d;
    doc.Init(d, true);
    struct Case {
        const char* name;
        std::uint32_t attributes;
        const char* filter;
        bool showAll;
        bool out;
    };
    const Case cases[] = {
        {"a.tmp", 0x80, "TMP RO?", false, true},
        {"A.TmP", 0x80, "tmp", false, true},
        {"ro.txt", 0x1, "TMP RO?", false, true},
        {"plain.txt", 0x80, "TMP RO?", false, false},
        {"noextension", 0x80, "TMP RO?", false, false},
        {"trailingdot.", 0x80, "TMP RO?", false, false},
        {"hidden.txt", 0x2, "TMP RO?", false, false},
        {"hidden.txt", 0x2, "HD?", false, true},
        {"ro.txt", 0x1, "HD?", false, false},
        {"a.tmp", 0x80, "TMP RO?", true, false},
        {"ro.txt", 0x1, "TMP RO?", true, false},
        {"x.ro?", 0x80, "RO?", false, false},
    };
    for (const Case& c : cases) {
        CDir* node = doc.Root()->AddChild({c.attributes}, c.name);
        EXPECT_EQ(FilteredOut(*node, c.showAll, c.filter), c.out) << c.name << " / " << c.filter << " / " << c.showAll;
    }
}

TEST(FileList, FilterSortingAndSelection) {
    WindowRig rig(true);
    rig.settings.showAll = false;
    rig.settings.filter = "TMP RO?";
    rig.Write("zero.dat", "");
    rig.Write("one.bin", "1");
    rig.Write("b.txt", "bb");
    rig.Write("A.txt", "aaa");
    rig.Write("c.TXT", "cccc");
    rig.Write("scratch.tmp", "t");
    rig.Write("locked.txt", "l");
    rig.Write("README", "r");
    ::chmod(rig.Local("locked.txt").c_str(), 0444);
    fs::create_directories(rig.Local("folder.txt"));
    rig.Open();
    // Read-only and *.tmp files are hidden, a file without an extension is not, folders
    // are never listed here. Names sort without regard to case.
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"A.txt", "b.txt", "c.TXT", "one.bin", "README", "zero.dat"}));
    auto* header = rig.win->List()->header();
    // Size: 0 bytes before 1 byte.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(rig.win->List()->SortedBy(), 1);
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"zero.dat", "one.bin", "README", "b.txt", "A.txt", "c.TXT"}));
    // Type twice: the same order both times.
    const QPoint typeHeader(header->sectionViewportPosition(2) + 5, 5);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, typeHeader);
    const auto once = rig.ListNames();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, typeHeader);
    EXPECT_EQ(rig.ListNames(), once);
    std::vector<QString> types;
    for (const auto& n : once) types.push_back(rig.doc.FindNode("C:\\" + n)->GetTypeName());
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end(), [](const QString& a, const QString& b) {
        return a.toUtf8() < b.toUtf8();
    }));
    testing::Screenshot(rig.win.get(), "file-list-by-type");

    // Selection commands, each followed by the report.
    std::vector<ListStatus> reports;
    rig.win->List()->onReport = [&](const ListStatus& s) { reports.push_back(s); };
    rig.win->List()->Tag("*.txt", true, false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rows, 6);
    EXPECT_EQ(reports[0].selected, 3);  // A.txt, b.txt, c.TXT
    EXPECT_EQ(reports[0].selectedBytes, 9);
    EXPECT_DOUBLE_EQ(reports[0].freeBytes, rig.doc.FreeBytes());
    rig.win->List()->Tag("*.txt", true, true);
    EXPECT_EQ(reports.back().selected, 3);
    rig.win->List()->Tag("?.txt", false, false);
    EXPECT_EQ(reports.back().selected, 0);
    rig.win->List()->InvertSelection();
    EXPECT_EQ(reports.back().selected, 6);
    rig.win->List()->Tag("*.TXT", false, true);
    EXPECT_EQ(reports.back().selected, 5);
    rig.win->List()->InvertSelection();
    EXPECT_EQ(reports.back().selected, 1);
    rig.win->List()->SelectAll();
    EXPECT_EQ(reports.back().selected, 6);
    EXPECT_EQ(reports.back().selectedBytes, 11);
}

TEST(FileList, StreamedRowsAreAppendedAndSortedOnceAtTheEnd) {
    WindowRig rig(true);
    rig.Open();
    fs::create_directories(rig.Local("s"));
    rig.win->Refresh();
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && rig.doc.FindNode("C:\\s"); }));
    CDir* folder = rig.doc.FindNode("C:\\s");
    rig.win->List()->Clear(folder);
    rig.doc.FindFileResp(testing::FindReply(0, {{"C:\\s\\z.txt"}, {"C:\\s\\m.txt"}}), nullptr);
    rig.doc.FindFileResp(testing::FindReply(0, {{"C:\\s\\a.txt"}}), nullptr);
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"z.txt", "m.txt", "a.txt"}));
    // The same file again replaces its row.
    rig.doc.FindFileResp(testing::FindReply(0, {{"C:\\s\\m.txt", 0x80, 5}}), nullptr);
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"z.txt", "a.txt", "m.txt"}));
    rig.doc.FindFileResp(testing::FindReply(1, {}, "C:\\s"), nullptr);
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"a.txt", "m.txt", "z.txt"}));
}

TEST(FolderTree, TheSelectionListsOnlyWhereItRests) {
    WindowRig rig(false);
    for (const char* f : {"f1", "f2", "f3", "f4"}) fs::create_directories(rig.Local(std::string(f) + "/deeper"));
    rig.Open();
    const std::size_t before = rig.Sent(FIND_FILES);
    auto* tree = rig.win->Tree();
    tree->setFocus();
    for (const char* f : {"C:\\f1", "C:\\f2", "C:\\f3", "C:\\f4"}) {
        ASSERT_TRUE(tree->Select(rig.doc.FindNode(f)));
        QTest::qWait(60);
    }
    CDir* f4 = rig.doc.FindNode("C:\\f4");
    ASSERT_TRUE(SpinUntil([&] { return f4->listingComplete && !rig.win->Busy(); }));
    QTest::qWait(700);  // a later tick would list again
    EXPECT_EQ(rig.Sent(FIND_FILES), before + 1);
    EXPECT_FALSE(rig.doc.FindNode("C:\\f1")->listingComplete);
    EXPECT_FALSE(rig.doc.FindNode("C:\\f3")->listingComplete);
    EXPECT_EQ(rig.win->List()->ShownFolder(), f4);
}

TEST(FolderTree, Expanding) {
    WindowRig rig(false);
    fs::create_directories(rig.Local("done/k1/k2"));
    fs::create_directories(rig.Local("sel/s1/s2"));
    fs::create_directories(rig.Local("other/o1/o2"));
    fs::create_directories(rig.Local("busy/b1/b2"));
    rig.Open();
    auto* tree = rig.win->Tree();
    auto& items = tree->Items();
    // A complete folder: its subfolders and theirs are there at once.
    rig.ShowFolder("C:\\done");
    tree->expand(items.IndexOf(rig.doc.FindNode("C:\\done")));
    const QModelIndex k1 = items.IndexOf(rig.doc.FindNode("C:\\done\\k1"));
    ASSERT_TRUE(k1.isValid());
    EXPECT_TRUE(items.hasChildren(k1));
    // An incomplete folder that is selected opens as it is.
    const std::size_t sent = rig.Sent(FIND_FILES);
    CDir* sel = rig.doc.FindNode("C:\\sel");
    rig.other->answering_ = false;
    ASSERT_TRUE(tree->Select(sel));
    tree->expand(items.IndexOf(sel));
    EXPECT_TRUE(tree->isExpanded(items.IndexOf(sel)));
    EXPECT_EQ(rig.Sent(FIND_FILES), sent);
    // Otherwise the folder is listed ...
    rig.other->answering_ = true;
    CDir* other = rig.doc.FindNode("C:\\other");
    tree->expand(items.IndexOf(other));
    EXPECT_TRUE(SpinUntil([&] { return other->listingComplete && !rig.win->Busy(); }));
    // ... and the expansion is refused when no request can go out (the window is busy).
    QTest::qWait(700);  // the selection's settle tick has come and gone
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy(); }));
    rig.other->answering_ = false;
    ASSERT_EQ(rig.win->RetrieveDir("C:\\sel", 2, 1, 1), 1);
    const int beeps = rig.beeper.beeps;
    const QModelIndex busy = items.IndexOf(rig.doc.FindNode("C:\\busy"));
    tree->expand(busy);
    EXPECT_FALSE(tree->isExpanded(busy));
    EXPECT_EQ(rig.beeper.beeps, beeps + 1);
    // While busy, a folder that is not listed cannot be selected.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(busy).center());
    EXPECT_NE(tree->SelectedNode(), rig.doc.FindNode("C:\\busy"));
    ASSERT_TRUE(SpinUntil([&] { return rig.front->LastWait() && rig.front->LastWait()->Dialog(); }, 40000));
    rig.front->LastWait()->Dialog()->CancelButton()->click();
    EXPECT_TRUE(SpinUntil([&] { return !rig.win->Busy(); }));
}

TEST(FolderTree, GoTo) {
    WindowRig rig(false);
    fs::create_directories(rig.Local("g1/g2/g3/g4"));
    rig.Write("g1/g2/g3/inside.txt");
    rig.Open();
    const std::size_t before = rig.Sent(FIND_FILES);
    rig.win->GoTo("C:\\g1\\g2\\g3");
    CDir* g3 = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        g3 = rig.doc.FindNode("C:\\g1\\g2\\g3");
        return g3 && g3->listingComplete && !rig.win->Busy() && rig.win->Tree()->SelectedNode() == g3 &&
               rig.win->List()->ShownFolder() == g3;
    }));
    EXPECT_EQ(rig.Sent(FIND_FILES), before + 3);  // g1, g2, g3 in turn
    EXPECT_TRUE(rig.win->pendingPath.empty());
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"inside.txt"}));
    testing::Screenshot(rig.win.get(), "folder-tree-go-to");
    // An invalid path.
    std::vector<QString> asked;
    AnswerNextModal([](QWidget* m) { Press(m, "OK"); }, &asked);
    rig.win->GoTo("C:\\nothing\\here");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Unable to Goto Location|The specified path is invalid.");
    EXPECT_TRUE(rig.win->pendingPath.empty());
}

TEST(FolderTree, TheRootIsNeitherRenamedNorDeleted) {
    WindowRig rig(true);
    rig.Open();
    auto* tree = rig.win->Tree();
    const QModelIndex root = tree->Items().IndexOf(rig.doc.Root());
    int beeps = rig.beeper.beeps;
    tree->edit(root);
    QTest::qWait(100);
    EXPECT_FALSE(tree->Editing());
    EXPECT_EQ(rig.beeper.beeps, beeps + 1);
    tree->setCurrentIndex(root);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(rig.beeper.beeps, beeps + 2);
    EXPECT_FALSE(rig.win->Busy());
}

// Sizing to the contents: the tree's column takes the width of its widest shown item (at least
// 128 pixels), the list's ideal width is its four columns with 16 pixels each, and the
// splitter gives the tree its ideal width and the list the rest. With the settings' auto-size
// off nothing moves.
TEST(ComputerWindowSizes, TheTreeAndTheListFitTheirContents) {
    WindowRig rig(true);
    const std::string deep = "a folder with a rather long name to be seen whole";
    rig.Write(deep + "/inner/file.txt");
    rig.Write("short/x.txt");
    rig.Write("a file with a long name, longer than the Name column's first width.txt");
    rig.Open();
    rig.win->resize(900, 400);
    QApplication::processEvents();
    CListPane& list = *rig.win->List();
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += list.columnWidth(i) + 16;
    EXPECT_EQ(rig.win->IdealWidth(1), sum);
    EXPECT_GT(list.columnWidth(0), 300) << "the long name fits its column";
    const int rootOnly = rig.win->IdealWidth(0);
    EXPECT_GE(rootOnly, 128);
    // Opening the long folder shows a wider item: the column follows on the next listing's end.
    CTreePane& tree = *rig.win->Tree();
    tree.expand(tree.Items().IndexOf(rig.doc.Root()));
    rig.ShowFolder("C:\\" + deep);
    tree.expand(tree.Items().IndexOf(rig.doc.FindNode("C:\\" + deep)));
    QApplication::processEvents();
    tree.AutoSizeColumn();
    const QModelIndex inner = tree.Items().IndexOf(rig.doc.FindNode("C:\\" + deep));
    ASSERT_TRUE(inner.isValid());
    tree.horizontalScrollBar()->setValue(0);
    const int textRight = tree.visualRect(inner).x() + tree.fontMetrics().horizontalAdvance(QString::fromStdString(deep));
    EXPECT_GT(rig.win->IdealWidth(0), textRight) << "the widest item's text ends inside the column";
    EXPECT_EQ(rig.win->Splitter()->sizes().at(0), rig.win->IdealWidth(0));
    EXPECT_GT(rig.win->Splitter()->sizes().at(1), 0);
    testing::Screenshot(rig.win.get(), "computer-window-fitted");
    // Auto-size off: the splitter stays where the user put it.
    rig.ctrl->Settings().autoSizeColumns = 0;
    rig.settings.autoSize = false;
    rig.win->Splitter()->setSizes({150, 600});
    const QList<int> before = rig.win->Splitter()->sizes();
    tree.AutoSizeColumn();
    rig.win->Refresh();
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy(); }));
    EXPECT_EQ(rig.win->Splitter()->sizes(), before);
}

// The system information of both computers comes through the wait of the file manager, as
// every remote operation's replies do: to the control object's window, on its own thread.
TEST(SystemInformation, ComesThroughTheWaitToTheControlObjectsWindow) {
    WindowRig rig(false);
    EXPECT_NE(rig.ctrl->Window(), platform::WindowHandle{});
    ASSERT_TRUE(SpinUntil([&] { return !rig.ctrl->Computer(1).name.empty(); })) << "this PC's information";
    // While the other PC does not answer, the request's wait runs.
    rig.other->answering_ = false;
    rig.ctrl->GetSystemInfo(0);
    auto waiting = rig.front->LastWait();
    ASSERT_NE(waiting, nullptr) << "the request went through a wait";
    QTest::qWait(300);
    EXPECT_FALSE(waiting->Ended());
    EXPECT_TRUE(rig.ctrl->Computer(0).name.empty());
    // Asked again with an answer: the reply passes the wait and reaches the window.
    rig.other->answering_ = true;
    rig.ctrl->GetSystemInfo(0);
    auto answered = rig.front->LastWait();
    ASSERT_NE(answered, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !rig.ctrl->Computer(0).name.empty(); })) << "the other PC's information";
    EXPECT_TRUE(SpinUntil([&] { return answered->Ended(); }));
    EXPECT_EQ(rig.Sent(GET_SYS_INFO), 2u);
    EXPECT_EQ(rig.ctrl->Computer(0).system.rfind("Linux ", 0), 0u) << rig.ctrl->Computer(0).system;
}

}  // namespace
}  // namespace ftx
