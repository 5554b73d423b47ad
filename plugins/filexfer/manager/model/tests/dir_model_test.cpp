// The directory model without any window: replies applied to drive documents, the notices
// the views get, the case rule, and the input that never enters the model.
#include <gtest/gtest.h>

#include <QDateTime>
#include <string>
#include <vector>

#include "plugins/filexfer/manager/model/pmx_doc.h"
#include "plugins/filexfer/manager/model/shell_texts.h"
#include "plugins/filexfer/manager/model/tests/reply_records.h"

namespace ftx {
namespace {

using testing::FindItem;
using testing::FindReply;

constexpr std::uint32_t kFolder = 0x10;

// Records every notice, and reads the node of a removal notice while it is told: a node
// freed before its notice would show under ASan.
class RecordingView : public DirView {
  public:
    struct Seen {
        std::int32_t kind;
        CDir* node;
        std::string nodeName;
        CDir* hint;
        std::string path;
        std::uint32_t value;
    };
    void OnUpdate(CPmxDoc&, const SDirUpdate& u, CDir* hint) override {
        seen.push_back({u.kind, u.node, u.node ? u.node->GetName() : std::string(), hint,
                        u.path.value_or(""), u.value});
    }
    std::vector<std::int32_t> Kinds() const {
        std::vector<std::int32_t> k;
        for (const auto& s : seen) k.push_back(s.kind);
        return k;
    }
    std::vector<Seen> seen;
};

struct Doc {
    explicit Doc(std::uint32_t fsFlags = kFsCaseSensitiveSearch, bool local = true) {
        SDriveInfo d;
        d.number = 3;
        d.fsFlags = fsFlags;
        d.sectorsPerCluster = 8;
        d.bytesPerSector = 512;
        d.totalClusters = 4000000000u;
        d.freeClusters = 3000000000u;
        doc.Init(d, local, "This PC:  box");
        doc.AddView(&view);
    }
    CPmxDoc doc{nullptr};
    RecordingView view;
};

FindItem File(std::string path, std::uint64_t size = 0, std::uint32_t attributes = 0x80) {
    return {std::move(path), attributes, size};
}
FindItem Folder(std::string path) { return {std::move(path), kFolder}; }

TEST(DirModel, FindFilesReplies) {
    struct Case {
        const char* name;
        std::uint32_t status;
        std::uint32_t mode;
        std::uint32_t depthLeft;
        bool complete;
        std::vector<std::int32_t> kinds;  // of the reply for C:\dir (which holds one file)
    };
    const std::vector<Case> cases = {
        {"partial reply: items, no summary", 0, 1, 1, false, {5}},
        {"final reply of the folder asked for", 1, 1, 1, true, {5, 7}},
        {"mode 0 also ends a listing", 1, 0, 0, true, {5, 7}},
        {"mode 2, depth limited", 1, 2, 5, false, {5}},
        {"mode 2, depth left at the limit", 1, 2, 2147482647u, false, {5}},
        {"mode 2, without a depth limit", 1, 2, 2147482648u, true, {5}},
        {"error status: items only", 15, 1, 1, false, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.doc.FindFileResp(FindReply(1, {Folder("C:\\dir")}, "C:\\"), nullptr);
        CDir* dir = d.doc.FindNode("C:\\dir");
        ASSERT_NE(dir, nullptr);
        d.view.seen.clear();
        d.doc.FindFileResp(FindReply(c.status, {File("C:\\dir\\a.txt", 3)}, "C:\\dir", c.mode, c.depthLeft), nullptr);
        EXPECT_EQ(dir->listingComplete, c.complete);
        EXPECT_EQ(d.view.Kinds(), c.kinds);
        ASSERT_NE(d.doc.FindNode("C:\\dir\\a.txt"), nullptr);
        EXPECT_EQ(d.view.seen[0].hint, dir);
        if (c.kinds.size() == 2) {
            EXPECT_EQ(d.view.seen[1].node, dir);
            EXPECT_EQ(d.view.seen[1].hint, dir);
            EXPECT_EQ(d.view.seen[1].path, "C:\\dir");
        }
    }
}

TEST(DirModel, EntriesOfUnknownFoldersAreSkippedAndTheFolderStillCompletes) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\dir"), File("C:\\nowhere\\x.txt"), File("C:\\dir\\deep\\y.txt")},
                                 "C:\\", 1, 1, 1234),
                       nullptr);
    EXPECT_TRUE(d.doc.Root()->listingComplete);
    EXPECT_EQ(d.doc.Root()->CountDescendants(), 1u);
    EXPECT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{1, 7}));
    EXPECT_DOUBLE_EQ(d.doc.FreeBytes(), 1234.0 * 8 * 512);
}

TEST(DirModel, TheSameFileTwiceKeepsOneNodeWithTheLaterFacts) {
    Doc d(0);
    d.doc.FindFileResp(FindReply(0, {{"C:\\Report.TXT", 0x80, 10, 116444736000000000ull}}), nullptr);
    CDir* node = d.doc.FindNode("C:\\report.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetSizeText().toStdString(), "0.1 K");
    d.doc.FindFileResp(FindReply(0, {{"C:\\REPORT.txt", 0x81, 4096, 133000000000000000ull}}), nullptr);
    EXPECT_EQ(d.doc.Root()->ChildCount(), 1u);
    EXPECT_EQ(d.doc.FindNode("C:\\report.txt"), node);
    EXPECT_EQ(node->GetName(), "REPORT.txt");
    EXPECT_EQ(node->GetAttributes(), 0x81u);
    EXPECT_FALSE(node->TextsResolved());
    EXPECT_EQ(node->GetSizeText().toStdString(), "4.0 K");
    EXPECT_EQ(node->GetDisplayName().toStdString(), "REPORT.txt");
    EXPECT_EQ(node->Facts().write, 133000000000000000ull);
}

TEST(DirModel, NamesThatDifferOnlyInCaseFollowTheDrivesFileSystem) {
    const std::vector<FindItem> listing = {File("C:\\a.txt", 1), File("C:\\A.txt", 2)};
    {
        Doc sensitive(kFsCaseSensitiveSearch);
        sensitive.doc.FindFileResp(FindReply(1, listing, "C:\\"), nullptr);
        ASSERT_EQ(sensitive.doc.Root()->ChildCount(), 2u);
        CDir* lower = sensitive.doc.FindNode("C:\\a.txt");
        CDir* upper = sensitive.doc.FindNode("C:\\A.txt");
        ASSERT_TRUE(lower && upper && lower != upper);
        EXPECT_EQ(lower->GetSize(), 1);
        EXPECT_EQ(upper->GetSize(), 2);
        // Each is renamed and deleted on its own.
        sensitive.doc.RenameResp(testing::MoveReply("C:\\A.txt", File("C:\\B.txt", 2)));
        EXPECT_EQ(sensitive.doc.FindNode("C:\\B.txt"), upper);
        EXPECT_EQ(sensitive.doc.FindNode("C:\\a.txt"), lower);
        sensitive.doc.DelfileResp(testing::DeleteReply("C:\\a.txt"));
        EXPECT_EQ(sensitive.doc.FindNode("C:\\a.txt"), nullptr);
        EXPECT_EQ(sensitive.doc.FindNode("C:\\B.txt"), upper);
    }
    {
        Doc insensitive(0);
        insensitive.doc.FindFileResp(FindReply(1, listing, "C:\\"), nullptr);
        EXPECT_EQ(insensitive.doc.Root()->ChildCount(), 1u);
        EXPECT_EQ(insensitive.doc.FindNode("C:\\a.txt"), insensitive.doc.FindNode("C:\\A.TXT"));
    }
}

TEST(DirModel, ARenameToOtherCaseKeepsOneNode) {
    for (std::uint32_t flags : {0u, kFsCaseSensitiveSearch}) {
        SCOPED_TRACE(flags);
        Doc d(flags);
        d.doc.FindFileResp(FindReply(1, {File("C:\\readme", 5)}, "C:\\"), nullptr);
        CDir* node = d.doc.FindNode("C:\\readme");
        d.view.seen.clear();
        d.doc.RenameResp(testing::MoveReply("C:\\readme", File("C:\\README", 5)));
        EXPECT_EQ(d.doc.Root()->ChildCount(), 1u);
        EXPECT_EQ(d.doc.FindNode("C:\\README"), node);
        EXPECT_EQ(node->GetName(), "README");
        ASSERT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{kUpdateRenamed}));
        EXPECT_EQ(d.view.seen[0].path, "C:\\readme");
    }
}

TEST(DirModel, SizesBeyondThirtyTwoBits) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {File("C:\\big.iso", 5000000000ull)}, "C:\\", 1, 1, 3000000000u), nullptr);
    CDir* big = d.doc.FindNode("C:\\big.iso");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetSize(), 5000000000.0);
    EXPECT_EQ(big->GetSizeText().toStdString(), "4.7 GB");
    // 3e9 clusters of 4096 bytes: far beyond what 64-bit products of 32-bit words keep
    // exact, and beyond 4 GB.
    EXPECT_DOUBLE_EQ(d.doc.FreeBytes(), 3000000000.0 * 4096);
    EXPECT_DOUBLE_EQ(d.doc.TotalBytes(), 4000000000.0 * 4096);
    // A deleted file's size goes back to the free bytes.
    d.doc.DelfileResp(testing::DeleteReply("C:\\big.iso"));
    EXPECT_DOUBLE_EQ(d.doc.FreeBytes(), 3000000000.0 * 4096 + 5000000000.0);
}

TEST(DirModel, NodeFactsAndPaths) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\Windows"), File("C:\\sys.bin", 1, 0x5),
                                     File("C:\\ro.txt", 1, 0x1), File("C:\\hid.txt", 1, 0x2),
                                     File("C:\\plain.tar.gz")},
                                 "C:\\"),
                       nullptr);
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\Windows\\System")}, "C:\\Windows"), nullptr);
    EXPECT_EQ(d.doc.FindNode("C:\\")->GetFullPath(), "C:\\");
    EXPECT_EQ(d.doc.FindNode("C:\\Windows")->GetFullPath(), "C:\\Windows");
    CDir* system = d.doc.FindNode("C:\\Windows\\System");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetFullPath(), "C:\\Windows\\System");
    EXPECT_EQ(system->GetPath(false), "C:\\Windows\\");
    EXPECT_EQ(d.doc.Root()->GetPath(false), "");
    EXPECT_EQ(system->GetDisplayFolder().toStdString(), "C:\\Windows\\System");
    EXPECT_EQ(d.doc.FindNode("C:\\sys.bin")->ProtectedWord(), "system");
    EXPECT_EQ(d.doc.FindNode("C:\\ro.txt")->ProtectedWord(), "read-only");
    EXPECT_EQ(d.doc.FindNode("C:\\hid.txt")->ProtectedWord(), "hidden");
    EXPECT_EQ(d.doc.FindNode("C:\\plain.tar.gz")->ProtectedWord(), "");
    EXPECT_EQ(d.doc.FindNode("C:\\plain.tar.gz")->GetExtension(), ".gz");
    EXPECT_EQ(d.doc.Root()->CountDescendants(), 6u);
    EXPECT_EQ(d.doc.FindNode("C:\\Windows\\Nothing"), nullptr);
    EXPECT_EQ(d.doc.FindNode("C:\\Windows\\System\\"), system);

    CPmxDoc attendees(nullptr, true);
    for (const char* path : {"", "C:\\", "C:\\Windows\\System", "anything"})
        EXPECT_EQ(attendees.FindNode(path), attendees.Root()) << path;
    EXPECT_EQ(attendees.Root()->GetFullPath(), "");
    EXPECT_EQ(attendees.Root()->GetName(), "Attendees");
}

TEST(DirModel, FindFirstUnloadedWalksTowardsAPath) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\a")}, "C:\\"), nullptr);
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\a\\b")}, "C:\\a"), nullptr);
    EXPECT_EQ(d.doc.Root()->FindFirstUnloaded("a\\b\\c"), d.doc.FindNode("C:\\a\\b"));
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\a\\b\\c")}, "C:\\a\\b"), nullptr);
    EXPECT_EQ(d.doc.Root()->FindFirstUnloaded("a\\b\\c"), d.doc.FindNode("C:\\a\\b\\c"));
    d.doc.FindFileResp(FindReply(1, {}, "C:\\a\\b\\c"), nullptr);
    EXPECT_EQ(d.doc.Root()->FindFirstUnloaded("a\\b\\c"), nullptr);
    EXPECT_EQ(d.doc.Root()->FindFirstUnloaded("a\\x"), nullptr);
}

TEST(DirModel, RefusedInput) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\dir")}, "C:\\"), nullptr);
    d.view.seen.clear();
    // Names that never enter the model.
    const std::vector<std::string> bad = {"C:\\dir\\", "C:\\dir\\.", "C:\\dir\\..", "C:\\dir\\a:b",
                                          "C:\\dir\\tab\there", "C:\\dir\\nl\n", "C:\\dir\\del\x7F",
                                          "C:\\dir/x", "C:\\dir\\..\\dir\\ok", "nofolder"};
    std::vector<FindItem> items;
    for (const auto& p : bad) items.push_back(File(p));
    items.push_back(File("C:\\dir\\good.txt"));
    d.doc.FindFileResp(FindReply(0, items), nullptr);
    CDir* dir = d.doc.FindNode("C:\\dir");
    ASSERT_EQ(dir->ChildCount(), 1u);
    EXPECT_NE(dir->FindChild("good.txt"), nullptr);

    // A reply of another type changes nothing (its layout is not a listing's).
    auto wrong = FindReply(1, {File("C:\\dir\\w.txt")}, "C:\\dir");
    wrong->SetU32(kRfoTypeOffset, MOVE_FILEEX_RESP);
    d.doc.FindFileResp(std::move(wrong), nullptr);
    auto wrongDelete = testing::DeleteReply("C:\\dir\\good.txt");
    wrongDelete->SetU32(kRfoTypeOffset, REMOVE_DIR_RESP);
    d.doc.DelfileResp(std::move(wrongDelete));
    EXPECT_EQ(dir->ChildCount(), 1u);
    EXPECT_FALSE(dir->listingComplete);

    // A count beyond the record: nothing of it is read.
    auto tooMany = FindReply(1, {File("C:\\dir\\c1.txt")}, "C:\\dir");
    tooMany->SetU32(kRfoCountOffset, 3);
    d.doc.FindFileResp(std::move(tooMany), nullptr);
    auto huge = FindReply(0, {File("C:\\dir\\c2.txt")});
    huge->SetU32(kRfoCountOffset, 0xFFFFFFFFu);
    d.doc.FindFileResp(std::move(huge), nullptr);
    EXPECT_EQ(dir->ChildCount(), 1u);
    EXPECT_FALSE(dir->listingComplete);

    // A file name without its NUL inside the 260 bytes is skipped; the rest is read.
    auto unterminated = FindReply(0, {File("C:\\dir\\x"), File("C:\\dir\\kept.txt")});
    std::fill_n(unterminated->bytes.begin() + kRfoDataOffset + find::kName, 260, 'x');
    d.doc.FindFileResp(std::move(unterminated), nullptr);
    EXPECT_EQ(dir->ChildCount(), 2u);
    EXPECT_NE(dir->FindChild("kept.txt"), nullptr);
    EXPECT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{5, 5}));

    // Error statuses change nothing.
    d.doc.DelfileResp(testing::DeleteReply("C:\\dir\\kept.txt"));
    auto failed = testing::DeleteReply("C:\\dir\\good.txt");
    failed->SetU32(kRfoStatusOffset, kRfoDeleteFailed);
    d.doc.DelfileResp(std::move(failed));
    EXPECT_EQ(dir->ChildCount(), 1u);
}

TEST(DirModel, RemovalsAreToldBeforeTheNodeIsFreed) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\dir"), File("C:\\f.txt", 7)}, "C:\\"), nullptr);
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\dir\\sub"), File("C:\\dir\\g.txt")}, "C:\\dir"), nullptr);
    d.view.seen.clear();
    d.doc.DelfileResp(testing::DeleteReply("C:\\f.txt", 2));
    d.doc.DeltreeResp(testing::RmdirReply("C:\\dir", 1e6));
    ASSERT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{kUpdateFileDeleted, kUpdateFolderRemoved}));
    EXPECT_EQ(d.view.seen[0].nodeName, "f.txt");
    EXPECT_EQ(d.view.seen[0].path, "C:\\f.txt");
    EXPECT_EQ(d.view.seen[0].value, 2u);
    EXPECT_EQ(d.view.seen[1].nodeName, "dir");
    EXPECT_EQ(d.view.seen[1].path, "C:\\dir");
    EXPECT_EQ(d.view.seen[1].hint, d.doc.Root());
    EXPECT_EQ(d.doc.Root()->ChildCount(), 0u);

    // A folder cleared for a refresh keeps its node, loses its children.
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\again"), File("C:\\h.txt")}, "C:\\"), nullptr);
    d.view.seen.clear();
    d.doc.ClearFolder(d.doc.Root());
    EXPECT_EQ(d.doc.Root()->ChildCount(), 0u);
    EXPECT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{kUpdateFolderCleared}));
    EXPECT_EQ(d.view.seen[0].path, "C:\\");
}

TEST(DirModel, NewFoldersAndWhoMadeThem) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {}, "C:\\"), nullptr);
    d.view.seen.clear();
    d.doc.NewFolderResp(testing::MkdirReply(Folder("C:\\Folder2")), true);
    d.doc.NewFolderResp(testing::MkdirReply(Folder("C:\\byjob")), false);
    EXPECT_EQ(d.view.Kinds(), (std::vector<std::int32_t>{kUpdateFolderMade, kUpdateFolderAdded}));
    ASSERT_NE(d.doc.FindNode("C:\\Folder2"), nullptr);
    EXPECT_TRUE(d.doc.FindNode("C:\\Folder2")->listingComplete);
}

TEST(DirModel, DropRecordsLearnWhichFolderWasListed) {
    Doc d;
    d.doc.FindFileResp(FindReply(1, {Folder("C:\\from"), Folder("C:\\to")}, "C:\\"), nullptr);
    SDropRecord drop;
    drop.dragFolder = d.doc.FindNode("C:\\from");
    drop.dropFolder = d.doc.FindNode("C:\\to");
    d.doc.FindFileResp(FindReply(1, {}, "C:\\to"), &drop);
    EXPECT_TRUE(drop.dropListed);
    EXPECT_FALSE(drop.dragListed);
    d.doc.FindFileResp(FindReply(1, {}, "C:\\from"), &drop);
    EXPECT_TRUE(drop.dragListed);
}

TEST(ShellTexts, FromTheNameAlone) {
    auto txt = GetShellInfo("a.txt", 0x80);
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->typeName.toStdString(), "plain text document");
    EXPECT_EQ(txt->displayName.toStdString(), "a.txt");
    EXPECT_EQ(txt->iconName.toStdString(), "text-plain");
    EXPECT_EQ(ShellTypeName("noextension", 0x80).toStdString(), "unknown");
    EXPECT_EQ(ShellTypeName("whatever.txt", kFolder).toStdString(), "folder");
    auto accented = GetShellInfo("caf\xE9.txt", 0x80);
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->displayName.toStdString(), "caf\xC3\xA9.txt");
    // A byte Windows-1252 leaves undefined: the folder's texts and the name in proper case.
    EXPECT_FALSE(GetShellInfo("bad\x81name.TXT", 0x80));
    Doc d;
    d.doc.FindFileResp(FindReply(0, {File("C:\\odd\x81NAME.TXT")}), nullptr);
    CDir* odd = d.doc.Root()->FindChild("odd\x81NAME.TXT");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->GetDisplayName(), QString::fromUtf8("Odd\xC2\x81name.txt"));
    EXPECT_EQ(odd->GetTypeName().toStdString(), "folder");
}

TEST(LocaleFormat, NumbersAndDates) {
    CLocaleFormat us(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.FormatNumber(1234, 0).toStdString(), "1,234");
    EXPECT_EQ(us.FormatNumber(1234567.891).toStdString(), "1,234,567.89");
    CLocaleFormat de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.FormatNumber(1234, 0).toStdString(), "1.234");
    // 2020-01-02 03:04:05 UTC as a FILETIME.
    const std::uint64_t ft = (1577934245000ull + 11644473600000ull) * 10000;
    EXPECT_EQ(FileTimeToUnixMs(ft), 1577934245000);
    const QString text = us.FormatDate(ft);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1577934245000).toLocalTime();
    EXPECT_EQ(text, QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QLocale::ShortFormat));
    EXPECT_TRUE(text.contains("20")) << text.toStdString();
}

}  // namespace
}  // namespace ftx
