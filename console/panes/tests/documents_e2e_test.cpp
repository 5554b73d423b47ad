// The document manager in the console's main frame under this program's Xvfb, joined to the
// loopback server over real sockets: the store is the server's folder on disk, the local tree
// covers a temporary folder, and another participant is a netsession connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>

#include <fstream>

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

    void Start() {
        local_ = root / "local";
        std::filesystem::create_directories(local_ / "down");
        PaneFactories factories = MakePaneFactories();
        const std::filesystem::path localRoot = local_;
        factories.docManager = [localRoot](PaneHost& host) -> std::unique_ptr<DocManagerPane> {
            return std::make_unique<CDocManagerDlg>(host, localRoot);
        };
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", "Host", std::move(factories));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isVisible(); }, 30000));
        frame_->move(0, 0);
        frame_->resize(760, 600);
        ASSERT_EQ(peer_.Join(port, "S1", "bob", 0), 0);
        frame_->RunOnWorker([](void* h) -> std::intptr_t { return ::StartDll(h, 16, 1); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Pane()->FirstListingPending(); }, 10000));
    }
    CDocManagerDlg* Pane() const { return dynamic_cast<CDocManagerDlg*>(frame_->DocManager()); }
    std::filesystem::path Store() const { return server->StoreFolder("S1"); }
    bool CopyDone() const { return Pane()->CopyDialog() && !Pane()->CopyDialog()->IsOpen(); }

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
