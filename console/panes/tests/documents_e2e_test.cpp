// The document manager in the console's main frame under this program's Xvfb, joined to the
// loopback server over real sockets: the store is the server's folder on disk, the local tree
// covers a temporary folder, and another participant is a netsession connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <random>
#include <sys/stat.h>

#include "console/panes/doc_manager_dlg.h"
#include "console/panes/pane_factories.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "platform/read_file.h"

namespace {

using namespace console;
using namespace std::chrono_literals;

std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Random bytes (they do not shrink under the link's compression, so an upload takes a while).
std::string NoiseBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The texts of the message boxes open now; each is closed.
std::vector<std::string> CloseDocumentBoxes() {
    std::vector<std::string> texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        texts.push_back(box->text().toStdString());
        box->done(QMessageBox::Ok);
        box->hide();
    }
    return texts;
}

std::string ReadBack(const std::filesystem::path& file) {
    std::string out;
    platform::ReadWholeFile(file, 64 << 20, out);
    return out;
}

class DocumentPanes : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        peer_.Leave();
        ConsoleTest::TearDown();
    }

    void Start(const std::string& modeWord = "Host") {
        local_ = root / "local";
        std::filesystem::create_directories(local_ / "down");
        PaneFactories factories = MakePaneFactories();
        const std::filesystem::path localRoot = local_;
        factories.docManager = [localRoot](PaneHost& host) -> std::unique_ptr<DocManagerPane> {
            return std::make_unique<CDocManagerDlg>(host, localRoot);
        };
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", modeWord, std::move(factories));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        if (modeWord != "Hide") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isVisible(); }, 30000));
            frame_->move(0, 0);
            frame_->resize(760, 600);
        }
        ASSERT_EQ(peer_.Join(port, "S1", "bob", 0), 0);
        frame_->RunOnWorker([](void* h) -> std::intptr_t { return ::StartDll(h, 16, 1); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Pane()->FirstListingPending(); }, 10000));
    }
    CDocManagerDlg* Pane() const { return dynamic_cast<CDocManagerDlg*>(frame_->DocManager()); }
    std::filesystem::path Store() const { return server->StoreFolder("S1"); }
    bool CopyDone() const { return Pane()->CopyDialog() && !Pane()->CopyDialog()->IsOpen(); }
    // Selects local files (the first becomes the caret) once the local model has them.
    void SelectLocalFiles(const std::vector<std::string>& names) {
        CDocManagerDlg* pane = Pane();
        for (const std::string& name : names) {
            const QString path = QString::fromStdString((local_ / name).string());
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane->LocalModel()->index(path).isValid(); }, 5000))
                << name;
        }
        pane->SelectLocal(local_ / names.front());
        for (std::size_t i = 1; i < names.size(); ++i) {
            pane->LocalTree()->selectionModel()->select(
                pane->LocalModel()->index(QString::fromStdString((local_ / names[i]).string())),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Lists a store folder afresh and waits until it shows `name`.
    void ListUntilShown(const std::string& folder, const std::string& name) {
        Pane()->SelectStore(folder);
        Pane()->RunCommand(kDocCmdRefresh, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pane()->FindItem(folder + "\\" + name) != nullptr; },
                                    10000))
            << name;
    }
    // Document requests with the operation the server received after `after`.
    std::size_t StoreRequests(std::uint8_t operation, std::uint64_t after) const {
        return server
            ->Messages(testserver::MessageFilter().OnChannel(6).Id(4022).After(after).Where(
                [operation](const testserver::ReceivedMessage& m) {
                    return m.body.size() >= 2 && m.body[0] == operation && m.body[1] == 0;
                }))
            .size();
    }

    std::unique_ptr<CMainFrame> frame_;
    jointest::Participant peer_;
    std::filesystem::path local_;
};

TEST_F(DocumentPanes, CopiesBothWaysAndEditsTheStore) {
    Start();
    CDocManagerDlg* pane = Pane();
    const std::string session = "ConnectionPoint\\Session (S1)";
    // The first listing: the session node selected under the expanded root, the shared folders
    // beside it.
    ASSERT_TRUE(pane->FindItem("ConnectionPoint\\Public"));
    ASSERT_TRUE(pane->FindItem("ConnectionPoint\\Private"));
    QStandardItem* node = pane->FindItem(session);
    ASSERT_TRUE(node);
    EXPECT_EQ(pane->StoreTree()->currentIndex(), node->index());
    EXPECT_TRUE(pane->StoreTree()->isExpanded(node->parent()->index()));
    // The root's children are neither renamed nor deleted.
    EXPECT_FALSE(pane->StoreMenu().rename);
    EXPECT_FALSE(pane->StoreMenu().del);

    // Upload: the bytes arrive whole and the bar reaches 100.
    const std::string big = Bytes(300'000, 'a');
    WriteFile(local_ / "report.bin", big);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pane->SelectLocal(local_ / "report.bin");
            return pane->LocalModel()->index(QString::fromStdString((local_ / "report.bin").string())).isValid();
        },
        5000));
    pane->SelectStore(session);
    ASSERT_TRUE(pane->ToStoreButton()->isEnabled());
    EXPECT_FALSE(pane->ToLocalButton()->isEnabled());
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->CopyDialog() != nullptr; }, 2000));
    QTest::qWait(50);
    consoletest::Screenshot("documents_copying");
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone(); }, 20000));
    EXPECT_EQ(pane->CopyDialog()->Bar()->value(), 100);
    EXPECT_EQ(ReadBack(Store() / "report.bin"), big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\report.bin") != nullptr; },
                                10000));
    // The other participant is told of the changed folder and lists it.
    EXPECT_TRUE(peer_.slots[16].WaitForId(1206, 10s));
    QTest::qWait(100);
    consoletest::Screenshot("documents_pane");

    // Download into a local folder: the same bytes.
    pane->SelectStore(session + "\\report.bin");
    pane->SelectLocal(local_ / "down");
    ASSERT_TRUE(pane->ToLocalButton()->isEnabled());
    QTest::mouseClick(pane->ToLocalButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone() && std::filesystem::exists(local_ / "down" / "report.bin"); },
                                20000));
    EXPECT_EQ(ReadBack(local_ / "down" / "report.bin"), big);

    // Three files where the second exists: "No" copies the first and the third.
    WriteFile(Store() / "two.txt", "old");
    pane->SelectStore(session);
    pane->RunCommand(kDocCmdRefresh, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\two.txt") != nullptr; }, 10000));
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) WriteFile(local_ / name, name);
    int prompts = 0;
    pane->askReplace = [&](const DocItemInfo& newItem, const DocItemInfo& existing) {
        ++prompts;
        EXPECT_EQ(existing.name, "two.txt");
        EXPECT_EQ(newItem.size, 7u);
        return kReplaceNo;
    };
    pane->SelectLocal(local_ / "one.txt");
    pane->LocalTree()->selectionModel()->select(
        pane->LocalModel()->index(QString::fromStdString((local_ / "two.txt").string())),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pane->LocalTree()->selectionModel()->select(
        pane->LocalModel()->index(QString::fromStdString((local_ / "three.txt").string())),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pane->SelectStore(session);
    ASSERT_TRUE(pane->ToStoreButton()->isEnabled());
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone() && std::filesystem::exists(Store() / "three.txt"); },
                                20000));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ReadBack(Store() / "one.txt"), "one.txt");
    EXPECT_EQ(ReadBack(Store() / "two.txt"), "old");
    EXPECT_EQ(ReadBack(Store() / "three.txt"), "three.txt");

    // New Folder twice: "New Folder", then "New Folder (1)".
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\three.txt") != nullptr; }, 10000));
    pane->SelectStore(session);
    pane->RunCommand(kDocCmdNewFolder, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\New Folder") != nullptr; }, 10000));
    pane->SelectStore(session);
    pane->RunCommand(kDocCmdNewFolder, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\New Folder (1)") != nullptr; }, 10000));
    EXPECT_TRUE(std::filesystem::is_directory(Store() / "New Folder (1)"));

    // Rename: the same name in other case sends nothing; a free name renames.
    const std::uint64_t before = server->LastSequence();
    pane->OnRenameEdited(pane->FindItem(session + "\\one.txt"), "ONE.txt");
    QTest::qWait(300);
    EXPECT_TRUE(server
                    ->Messages(testserver::MessageFilter().OnChannel(6).Id(4022).After(before).Where(
                        [](const testserver::ReceivedMessage& m) {
                            return m.body.size() >= 2 && m.body[0] == 4;  // "Rename"
                        }))
                    .empty());
    pane->OnRenameEdited(pane->FindItem(session + "\\one.txt"), "uno.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\uno.txt") != nullptr; }, 10000));
    EXPECT_TRUE(std::filesystem::exists(Store() / "uno.txt"));

    // Delete with its question; an empty folder is deletable.
    QString asked;
    pane->confirmDelete = [&](const QString& question) {
        asked = question;
        return true;
    };
    pane->SelectStore(session + "\\uno.txt");
    pane->RunCommand(kDocCmdDelete, true);
    EXPECT_EQ(asked, "Are you sure you want to delete uno.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\uno.txt") == nullptr; }, 10000));
    EXPECT_FALSE(std::filesystem::exists(Store() / "uno.txt"));
    pane->SelectStore(session + "\\New Folder");
    EXPECT_TRUE(pane->StoreMenu().del);

    // Properties of a store file.
    pane->SelectStore(session + "\\report.bin");
    pane->RunCommand(kDocCmdProperties, true);
    ASSERT_TRUE(pane->LastProperties());
    EXPECT_EQ(pane->LastProperties()->Field(1816)->text(), "300000 Bytes");
    EXPECT_EQ(pane->LastProperties()->Field(1815)->text(), QString::fromStdString(session));
    QTest::qWait(100);
    consoletest::Screenshot("documents_properties");
    pane->LastProperties()->close();

    // A local copy onto the same file is refused, after "Yes" to the replace prompt: the file
    // stays as it was and no temporary is left beside it.
    pane->askReplace = [](const DocItemInfo&, const DocItemInfo&) { return kReplaceYes; };
    pane->SelectLocal(local_ / "one.txt");
    pane->RunCommand(kDocCmdCopy, false);
    pane->SelectLocal(local_);
    ASSERT_TRUE(pane->LocalMenu().paste);
    pane->RunCommand(kDocCmdPaste, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone(); }, 10000));
    EXPECT_EQ(ReadBack(local_ / "one.txt"), "one.txt");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(local_)) ++entries;
    EXPECT_EQ(entries, 5);  // down, report.bin, one, two, three
}

}  // namespace

namespace {

using namespace console;
using namespace std::chrono_literals;

// Cancel while an upload's progress flows: CancelIo_ goes out once, the dialog closes at once,
// nothing is shown, the folder is listed afresh and the store keeps its old file. Then the
// failures of a copy, each of which lets the copy go on, and "Yes to All".
TEST_F(DocumentPanes, CancelAndFailuresOfACopy) {
    Start();
    CDocManagerDlg* pane = Pane();
    const std::string session = "ConnectionPoint\\Session (S1)";
    WriteFile(Store() / "big.bin", "old");
    ListUntilShown(session, "big.bin");

    WriteFile(local_ / "big.bin", NoiseBytes(48u << 20));
    pane->askReplace = [](const DocItemInfo&, const DocItemInfo&) { return kReplaceYes; };
    SelectLocalFiles({"big.bin"});
    pane->SelectStore(session);
    ASSERT_TRUE(pane->ToStoreButton()->isEnabled());
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->CopyDialog() && pane->CopyDialog()->Bar()->value() > 0; },
                                20000));
    const std::uint64_t beforeCancel = server->LastSequence();
    const auto pressed = std::chrono::steady_clock::now();
    QTest::mouseClick(pane->CopyDialog()->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->CopyDialog()->IsOpen());
    // The folder is listed afresh, and "Abort" reached the server once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return StoreRequests(6, beforeCancel) > 0; }, 10000));
    QTest::qWait(500);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 10s);
    EXPECT_EQ(StoreRequests(2, beforeCancel), 1u);
    EXPECT_TRUE(CloseDocumentBoxes().empty());
    const std::string kept = ReadBack(Store() / "big.bin");
    EXPECT_TRUE(kept == "old") << "the store's file now holds " << kept.size() << " bytes";
    // The transfer has ended: the next copy runs.
    WriteFile(local_ / "after.txt", "after");
    SelectLocalFiles({"after.txt"});
    pane->SelectStore(session);
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone() && std::filesystem::exists(Store() / "after.txt"); },
                                20000));
    EXPECT_EQ(ReadBack(Store() / "after.txt"), "after");

    // An error reply naming the current file (its folder went from the store meanwhile): the
    // box over the copy dialog, and the next file follows, which fails the same way.
    std::filesystem::create_directory(Store() / "gone");
    ListUntilShown(session, "gone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\gone") != nullptr; }, 5000));
    std::filesystem::remove(Store() / "gone");
    // Small files: each has gone out whole before the server's answer to "Write" arrives, and
    // still the upload reports that answer, not its own end.
    WriteFile(local_ / "a.txt", "a");
    WriteFile(local_ / "b.txt", "b");
    SelectLocalFiles({"a.txt", "b.txt"});
    pane->SelectStore(session + "\\gone");
    ASSERT_TRUE(pane->ToStoreButton()->isEnabled());
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    std::vector<std::string> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const std::string& text : CloseDocumentBoxes()) shown.push_back(text);
            return CopyDone();
        },
        20000));
    // After the copy the destination is listed afresh: the folder is gone, and that listing's
    // error (it names no path) shows over the pane.
    QTest::qWaitFor(
        [&] {
            for (const std::string& text : CloseDocumentBoxes()) shown.push_back(text);
            return shown.size() >= 3;
        },
        10000);
    QTest::qWait(200);
    for (const std::string& text : CloseDocumentBoxes()) shown.push_back(text);
    EXPECT_EQ(shown, std::vector<std::string>(3, "The operation could not be completed."));

    // A store file that is not uploadable: "Access is denied." and the next file is copied.
    WriteFile(Store() / "locked.txt", "locked");
    std::filesystem::permissions(Store() / "locked.txt", std::filesystem::perms::owner_read);
    ListUntilShown(session, "locked.txt");
    EXPECT_FALSE(pane->Info(session + "\\locked.txt")->uploadable);
    WriteFile(local_ / "locked.txt", "mine");
    WriteFile(local_ / "free.txt", "free");
    int prompts = 0;
    pane->askReplace = [&](const DocItemInfo&, const DocItemInfo&) {
        ++prompts;
        return kReplaceYes;
    };
    SelectLocalFiles({"locked.txt", "free.txt"});
    pane->SelectStore(session);
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    shown.clear();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const std::string& text : CloseDocumentBoxes()) shown.push_back(text);
            return CopyDone() && std::filesystem::exists(Store() / "free.txt");
        },
        20000));
    EXPECT_EQ(shown, (std::vector<std::string>{"Cannot copy locked.txt: Access is denied."}));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(ReadBack(Store() / "free.txt"), "free");
    std::filesystem::permissions(Store() / "locked.txt", std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadBack(Store() / "locked.txt"), "locked");

    // "Yes to All": one prompt for two existing files, both replaced.
    WriteFile(Store() / "y1.txt", "old1");
    WriteFile(Store() / "y2.txt", "old2");
    ListUntilShown(session, "y2.txt");
    ASSERT_TRUE(pane->FindItem(session + "\\y1.txt"));
    for (const char* name : {"y1.txt", "y2.txt", "y3.txt"}) WriteFile(local_ / name, std::string("new ") + name);
    prompts = 0;
    pane->askReplace = [&](const DocItemInfo&, const DocItemInfo& existing) {
        ++prompts;
        EXPECT_EQ(existing.name, "y1.txt");
        return kReplaceYesToAll;
    };
    SelectLocalFiles({"y1.txt", "y2.txt", "y3.txt"});
    pane->SelectStore(session);
    QTest::mouseClick(pane->ToStoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyDone() && std::filesystem::exists(Store() / "y3.txt"); },
                                20000));
    EXPECT_EQ(prompts, 1);
    for (const char* name : {"y1.txt", "y2.txt", "y3.txt"})
        EXPECT_EQ(ReadBack(Store() / name), std::string("new ") + name);
}

// The hidden recording client: no session node, and paths go to the store as shown.
TEST_F(DocumentPanes, HiddenRecordingClientShowsTheStoreUnmapped) {
    Start("Hide");
    CDocManagerDlg* pane = Pane();
    EXPECT_FALSE(pane->Mapper().Mapped());
    EXPECT_EQ(pane->FindItem("ConnectionPoint\\Session (S1)"), nullptr);
    ASSERT_TRUE(pane->FindItem("ConnectionPoint\\Public"));
    ASSERT_TRUE(pane->FindItem("ConnectionPoint\\Private"));
    // The root is the selected node and holds the session's files itself.
    EXPECT_EQ(pane->StoreTree()->currentIndex(), pane->FindItem("ConnectionPoint")->index());
    WriteFile(Store() / "notes.txt", "notes");
    ListUntilShown("ConnectionPoint", "notes.txt");
    const std::uint64_t before = server->LastSequence();
    pane->SelectStore("ConnectionPoint");
    pane->RunCommand(kDocCmdNewFolder, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem("ConnectionPoint\\New Folder") != nullptr; }, 10000));
    const auto sent = server->Messages(testserver::MessageFilter().OnChannel(6).Id(4022).After(before).Where(
        [](const testserver::ReceivedMessage& m) { return m.body.size() >= 2 && m.body[0] == 5; }));
    ASSERT_EQ(sent.size(), 1u);
    const std::string body(sent[0].body.begin(), sent[0].body.end());
    EXPECT_NE(body.find(std::string("ConnectionPoint\\New Folder") + '\0'), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(Store() / "New Folder"));
}

}  // namespace

namespace {

using namespace console;
using namespace std::chrono_literals;

// Opens a tree's context menu on an item with a right click, as a user does, and reads its
// entries as "Name+" (enabled) or "Name-" (greyed), one after another. Then clicks the entry
// `choose`, or closes the menu with Escape.
std::string ContextMenuOn(QTreeView* tree, const QModelIndex& index, const QString& choose = {}) {
    std::string entries;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || seen) return;
        seen = true;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (!entries.empty()) entries += ' ';
            entries += action->text().toStdString() + (action->isEnabled() ? "+" : "-");
            if (action->text() == choose) chosen = action;
        }
        if (chosen) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    poll.start();
    tree->scrollTo(index);
    // Through the window, as the window system delivers a click: that is where the context
    // menu event comes from.
    QWidget* top = tree->window();
    const QPoint at = tree->viewport()->mapTo(top, tree->visualRect(index).center());
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, at);
    QTest::qWaitFor([&] { return seen; }, 3000);
    poll.stop();
    return entries;
}

// The visible message boxes as "caption: text"; each is closed.
std::vector<std::string> CloseBoxesWithCaptions() {
    std::vector<std::string> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        shown.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        box->done(QMessageBox::Ok);
        box->hide();
    }
    return shown;
}

QLineEdit* OpenEditor(QTreeView* tree) {
    for (QLineEdit* line : tree->viewport()->findChildren<QLineEdit*>()) {
        if (line->isVisible()) return line;
    }
    return nullptr;
}

// Both trees' context menus opened by right clicks, Rename begun from the menu and refused for
// a name that exists (the edit opens again), and the local tree's Properties.
TEST_F(DocumentPanes, ContextMenusRenameAndLocalProperties) {
    Start();
    CDocManagerDlg* pane = Pane();
    const std::string session = "ConnectionPoint\\Session (S1)";
    WriteFile(Store() / "one.txt", "1");
    WriteFile(Store() / "two.txt", "22");
    ListUntilShown(session, "two.txt");
    ASSERT_TRUE(pane->FindItem(session + "\\one.txt"));
    QTreeView* store = pane->StoreTree();

    // One table: the store's menu on a child of the root, on one file, on two selected files.
    struct MenuCase {
        const char* what;
        std::vector<std::string> selected;
        std::string entries;
    };
    const MenuCase cases[] = {
        {"a child of the root", {"ConnectionPoint\\Public"},
         "New Folder+ Refresh+ Copy- Paste- Rename- Delete- Properties+"},
        {"one file", {session + "\\one.txt"},
         "New Folder- Refresh- Copy+ Paste- Rename+ Delete+ Properties+"},
        {"two files", {session + "\\one.txt", session + "\\two.txt"},
         "New Folder- Refresh- Copy+ Paste- Rename- Delete+ Properties-"},
    };
    for (const MenuCase& c : cases) {
        pane->SelectStore(c.selected.front());
        for (std::size_t i = 1; i < c.selected.size(); ++i) {
            store->selectionModel()->select(pane->FindItem(c.selected[i])->index(),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        EXPECT_EQ(ContextMenuOn(store, pane->FindItem(c.selected.front())->index()), c.entries) << c.what;
    }

    // Rename from the menu: a name that exists is refused with the error, and the edit opens
    // again; the server gets no "Rename". A free name then renames.
    pane->SelectStore(session + "\\one.txt");
    const std::uint64_t before = server->LastSequence();
    ContextMenuOn(store, pane->FindItem(session + "\\one.txt")->index(), "Rename");
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = OpenEditor(store)) != nullptr; }, 3000));
    EXPECT_EQ(editor->text(), "one.txt");
    editor->selectAll();
    QTest::keyClicks(editor, "two.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    std::vector<std::string> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const std::string& box : CloseBoxesWithCaptions()) shown.push_back(box);
            return !shown.empty();
        },
        5000));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Error Renaming File or Folder: Cannot rename one.txt: A file with the name "
                         "you specified already exists. Specify a different filename."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = OpenEditor(store)) != nullptr; }, 3000));
    EXPECT_EQ(store->currentIndex(), pane->FindItem(session + "\\one.txt")->index());
    QTest::qWait(300);
    EXPECT_EQ(StoreRequests(4, before), 0u);
    editor->selectAll();
    QTest::keyClicks(editor, "uno.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->FindItem(session + "\\uno.txt") != nullptr; }, 10000));
    EXPECT_EQ(StoreRequests(4, before), 1u);
    EXPECT_EQ(ReadBack(Store() / "uno.txt"), "1");
    EXPECT_TRUE(CloseBoxesWithCaptions().empty());

    // The local tree's menu has no store-only entries; its Properties shows the file's facts.
    WriteFile(local_ / "props.txt", std::string(1234, 'p'));
    SelectLocalFiles({"props.txt"});
    const QModelIndex local =
        pane->LocalModel()->index(QString::fromStdString((local_ / "props.txt").string()));
    EXPECT_EQ(ContextMenuOn(pane->LocalTree(), local, "Properties"),
              "Refresh+ Copy+ Paste- Properties+");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->LastProperties() && pane->LastProperties()->isVisible(); },
                                3000));
    CFilePropertiesDlg* properties = pane->LastProperties();
    EXPECT_EQ(properties->windowTitle(), "props.txt Properties");
    EXPECT_EQ(properties->Field(1814)->text(), "props.txt");
    EXPECT_EQ(properties->Field(1815)->text(), QString::fromStdString(local_.string()));
    EXPECT_EQ(properties->Field(1816)->text(), "1234 Bytes");
    EXPECT_EQ(properties->Field(1818)->text(), "Readable Writeable");
    EXPECT_TRUE(properties->Field(1817)->isVisible());
    EXPECT_FALSE(properties->Field(1817)->text().isEmpty());
    EXPECT_TRUE(properties->Field(1821)->isVisible());
    EXPECT_FALSE(properties->Field(1821)->text().isEmpty());
    consoletest::Screenshot("documents_local_properties");
    properties->close();
}

}  // namespace
