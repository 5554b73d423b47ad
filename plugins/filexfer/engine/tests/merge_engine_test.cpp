/*
 * Runs the merge engine on made-up source and destination listings and checks the actions it
 * reports, their order, how it stops and how its records are laid out. No real files are touched,
 * since the entries are built in memory. A run goes from BeginMerge through the notify callback to
 * EndMerge. The callback writes to the test's own locals, so EndMerge has to come before those go
 * out of scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "platform/event.h"
#include "plugins/filexfer/engine/merge_engine.h"

namespace ftx {
namespace {

// Times count in units of 100 ns, so 100 seconds become 1000000000. Files made with the default
// share one time, and a test sets another only where age decides.
SMergeEntry File(const std::string& path, std::uint64_t writeSeconds = 100) {
    SMergeEntry e;
    e.path = path;
    e.write = writeSeconds * 10000000ull;
    e.attributes = kAttrNormal;
    return e;
}

SMergeEntry Folder(const std::string& path) {
    SMergeEntry e;
    e.path = path;
    e.attributes = kAttrDirectory;
    return e;
}

// Runs a merge to its end and gives its actions as "kind:source>dest=value".
std::vector<std::string> Merge(std::shared_ptr<MergeParams> p) {
    std::mutex mutex;
    std::vector<std::string> actions;
    platform::Event complete(platform::ResetMode::Manual);
    p->notify = [&](std::uintptr_t wParam, std::unique_ptr<MergeAction> a) {
        std::lock_guard lock(mutex);
        // The action is not touched on this path, so the closing call may come without one.
        if (wParam == 1) {
            complete.Set();
        } else {
            actions.push_back(std::to_string(a->action) + ":" + a->source.path + ">" + a->dest.path +
                              "=" + std::to_string(a->value));
        }
        return true;
    };
    MergeSlot slot;
    EXPECT_EQ(BeginMerge(slot, p), 1);
    // A timeout is recorded but does not return early, so EndMerge still runs while the locals
    // used by the callback exist.
    EXPECT_TRUE(complete.Wait(20000));
    EXPECT_EQ(EndMerge(slot), 1);
    return actions;
}

// One row of the table. The destination folder is D:\T in every row, and the whole list is
// compared, so a missing, extra or reordered action fails.
struct Case {
    const char* name;
    std::uint32_t mode;
    bool move;
    bool caseSensitive;
    std::string sourceFolder;
    std::vector<SMergeEntry> source;
    std::vector<SMergeEntry> dest;
    std::vector<std::string> expected;
};

TEST(Merge, Table) {
    // In the expected text, kind 3 pairs two files: value 1 where the source copy is newer,
    // equally old or alone, and 0 where the destination copy is newer. Kind 0 is a folder found
    // only at the source, kinds 1 and 2 remove a folder or a file, with 0 for the destination side
    // and 1 for the source side. A source folder is removed after the files in it were handled.
    // C:\Src\Data is a textual prefix of C:\Src\Database\x, yet that file keeps its own actions,
    // because only whole components count.
    const std::vector<Case> cases = {
        {"clone removes an extra destination folder once, not its files",
         kMergeClone, false, false, "C:\\S",
         {File("C:\\S\\a.txt")},
         {File("D:\\T\\a.txt"), Folder("D:\\T\\extra"), File("D:\\T\\extra\\x.txt")},
         {"3:C:\\S\\a.txt>D:\\T\\a.txt=1", "1:C:\\S\\extra>D:\\T\\extra=0"}},
        {"synchronise with a newer destination copy",
         kMergeSynchronise, false, false, "C:\\S",
         {File("C:\\S\\a.txt", 100)},
         {File("D:\\T\\a.txt", 200)},
         {"3:C:\\S\\a.txt>D:\\T\\a.txt=0"}},
        {"move of a chosen folder",
         kMergeTransfer, true, false, "C:\\S\\Docs",
         {Folder("C:\\S\\Docs"), File("C:\\S\\Docs\\a.txt")},
         {},
         {"0:C:\\S\\Docs>D:\\T\\Docs=0", "3:C:\\S\\Docs\\a.txt>D:\\T\\Docs\\a.txt=1",
          "1:C:\\S\\Docs>=1"}},
        {"letter case only: one item where the drive folds case",
         kMergeTransfer, false, false, "C:\\S",
         {File("C:\\S\\Readme")},
         {File("D:\\T\\README")},
         {"3:C:\\S\\Readme>D:\\T\\README=1"}},
        {"destination-only items are ignored in transfer mode",
         kMergeTransfer, false, false, "C:\\S",
         {},
         {File("D:\\T\\old.txt"), Folder("D:\\T\\olddir")},
         {}},
        {"relative parts that leave the folder are skipped",
         kMergeTransfer, false, false, "C:\\S",
         {File("C:\\S\\..\\..\\evil"), File("C:\\S\\.\\dot"), File("C:\\S\\x\\D:\\y"),
          File("C:\\S\\ok.txt")},
         {File("D:\\T\\..\\escape")},
         {"3:C:\\S\\ok.txt>D:\\T\\ok.txt=1"}},
        {"an entry outside the base folder is skipped",
         kMergeTransfer, false, false, "C:\\S",
         {File("C:\\Other\\x.txt"), File("C:\\S")},
         {},
         {}},
        {"a scheduled folder covers whole components only",
         kMergeTransfer, true, false, "C:\\Src",
         {Folder("C:\\Src\\Data"), File("C:\\Src\\Database\\x")},
         {},
         {"0:C:\\Src\\Data>D:\\T\\Data=0", "3:C:\\Src\\Database\\x>D:\\T\\Database\\x=1",
          "2:C:\\Src\\Database\\x>=1"}},
        {"move of a chosen folder present on both sides",
         kMergeTransfer, true, false, "C:\\S\\Docs",
         {Folder("C:\\S\\Docs"), File("C:\\S\\Docs\\a.txt")},
         {Folder("D:\\T\\Docs"), File("D:\\T\\Docs\\a.txt")},
         {"3:C:\\S\\Docs\\a.txt>D:\\T\\Docs\\a.txt=1", "1:C:\\S\\Docs>=1"}},
        {"case-sensitive destination keeps Readme and README apart",
         kMergeTransfer, false, true, "C:\\S",
         {File("C:\\S\\Readme")},
         {File("D:\\T\\README")},
         {"3:C:\\S\\Readme>D:\\T\\Readme=1"}},
    };
    for (const auto& c : cases) {
        // Each row gets new parameters, as Merge leaves its callback in them.
        auto p = std::make_shared<MergeParams>();
        p->mode = c.mode;
        p->move = c.move;
        p->caseSensitive = c.caseSensitive;
        p->sourceFolder = c.sourceFolder;
        p->destFolder = "D:\\T";
        p->source = c.source;
        p->dest = c.dest;
        EXPECT_EQ(Merge(p), c.expected) << c.name;
    }
}

// Stops a merge of 200000 entries that may still be running and checks that EndMerge does not wait
// without bound.
TEST(Merge, EndDuringALongComparisonReturnsWithinBounds) {
    auto p = std::make_shared<MergeParams>();
    p->sourceFolder = "C:\\S";
    p->destFolder = "D:\\T";
    for (int i = 0; i < 200000; ++i) p->source.push_back(File("C:\\S\\f" + std::to_string(i)));
    platform::Event first(platform::ResetMode::Manual);
    p->notify = [&](std::uintptr_t, std::unique_ptr<MergeAction>) {
        // Any call sets the event, so the wait below ends as soon as the engine has reported
        // something, long before a full pass over the list is needed.
        first.Set();
        return true;
    };
    MergeSlot slot;
    ASSERT_EQ(BeginMerge(slot, p), 1);
    // The copy carries the same instance, so starting on it is refused with 0 while `slot` itself
    // stays untouched for EndMerge.
    MergeSlot again = slot;
    EXPECT_EQ(BeginMerge(again, p), 0) << "the slot holds an instance";
    ASSERT_TRUE(first.Wait(20000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EndMerge(slot), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Ending a slot that never held a merge returns 0 and is not an error.
    MergeSlot none;
    EXPECT_EQ(EndMerge(none), 0);
}

// Fixes the byte layout: the action at 0, the source entry at 4, the destination entry at 564 and
// the value at 1124, so 4 + 560 + 560 + 4 = 1128 bytes.
TEST(Merge, RecordsKeepTheirLayout) {
    MergeAction a;
    a.action = 3;
    a.source = File("C:\\x");
    a.source.sizeLow = 7;
    a.dest = Folder("D:\\y");
    a.value = 1;
    const auto bytes = a.ToBytes();
    ASSERT_EQ(bytes.size(), 1128u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 'C');
    // Within an entry the path starts at 0, the low size word is at 548 and the attributes are at
    // 552, where 0x10 is the directory bit. Each check reads the lowest byte, which comes first.
    EXPECT_EQ(bytes[4 + 548], 7);
    EXPECT_EQ(bytes[564], 'D');
    EXPECT_EQ(bytes[564 + 552], 0x10);
    EXPECT_EQ(bytes[1124], 1);
    // Reads the source entry back from its 560 bytes, so writing and parsing have to agree on the
    // path.
    EXPECT_EQ(SMergeEntry::FromBytes({bytes.data() + 4, 560}).path, "C:\\x");
}

}  // namespace
}  // namespace ftx
