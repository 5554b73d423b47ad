// The document manager's and the polling pane's rules without their widgets: path mapping,
// size texts, menu and button rules, answers and their counts, the exported text, bar colours
// and the scroller's arithmetic.
#include <gtest/gtest.h>

#include <set>

#include "console/panes/doc_item_info.h"
#include "console/panes/doc_paths.h"
#include "console/panes/doc_rules.h"
#include "console/panes/poll_rules.h"
#include "console/panes/poll_scroller.h"

namespace {

using namespace console;

TEST(DocPaths, DisplayAndStoreFormsBothWays) {
    const DocPathMapper mapper("42", true);
    EXPECT_EQ(mapper.SessionNodePath(), "ConnectionPoint\\Session (42)");
    struct Case {
        const char* display;
        const char* store;
    };
    const Case cases[] = {
        {"ConnectionPoint", "ConnectionPoint"},
        {"ConnectionPoint\\Session (42)", "ConnectionPoint"},
        {"ConnectionPoint\\Session (42)\\a.txt", "ConnectionPoint\\a.txt"},
        {"ConnectionPoint\\Session (42)\\docs\\deep\\b.txt", "ConnectionPoint\\docs\\deep\\b.txt"},
        {"ConnectionPoint\\Public", "ConnectionPoint\\Public"},
        {"ConnectionPoint\\Private\\c.txt", "ConnectionPoint\\Private\\c.txt"},
        {"ConnectionPoint\\Session (42)\\public", "ConnectionPoint\\public"},
        // A session node name that is only a prefix of the component is no session node.
        {"ConnectionPoint\\Session (42)x\\d", "ConnectionPoint\\Session (42)x\\d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapper.DisplayToStore(c.display), c.store) << c.display;
    }
    // Store to display: the listed folder, and an entry's parent for its name.
    EXPECT_EQ(mapper.ListedFolderToDisplay("ConnectionPoint"), "ConnectionPoint\\Session (42)");
    EXPECT_EQ(mapper.ListedFolderToDisplay("ConnectionPoint/docs/deep"),
              "ConnectionPoint\\Session (42)\\docs\\deep");
    EXPECT_EQ(mapper.ListedFolderToDisplay("ConnectionPoint/Public"), "ConnectionPoint\\Public");
    EXPECT_EQ(mapper.ListedFolderToDisplay("ConnectionPoint/private/x"),
              "ConnectionPoint\\private\\x");
    EXPECT_EQ(mapper.EntryParentToDisplay("ConnectionPoint", "public"), "ConnectionPoint");
    EXPECT_EQ(mapper.EntryParentToDisplay("ConnectionPoint", "Private"), "ConnectionPoint");
    EXPECT_EQ(mapper.EntryParentToDisplay("ConnectionPoint", "notes.txt"),
              "ConnectionPoint\\Session (42)");
    EXPECT_EQ(mapper.EntryParentToDisplay("ConnectionPoint/Public", "x"), "ConnectionPoint\\Public");
    EXPECT_EQ(mapper.EntryParentToDisplay("ConnectionPoint/docs", "public"),
              "ConnectionPoint\\Session (42)\\docs");

    // The hidden recording client: no session node, paths as shown.
    const DocPathMapper plain("42", false);
    EXPECT_EQ(plain.SessionNodePath(), "ConnectionPoint");
    EXPECT_EQ(plain.DisplayToStore("ConnectionPoint\\Session (42)\\a"), "ConnectionPoint\\Session (42)\\a");
    EXPECT_EQ(plain.ListedFolderToDisplay("ConnectionPoint/docs"), "ConnectionPoint\\docs");
    EXPECT_EQ(plain.EntryParentToDisplay("ConnectionPoint", "notes.txt"), "ConnectionPoint");
}

TEST(DocPaths, StoreNamesThatMayNotBecomeLocalNames) {
    for (const char* bad : {"", "..", "a/b", "a\\b", "x..y", "tab\there", "\x7f"}) {
        EXPECT_FALSE(IsSafeStoreName(bad)) << bad;
    }
    EXPECT_TRUE(IsSafeStoreName("report 1.txt"));
    EXPECT_TRUE(IsSafeStoreName("caf\xe9.txt"));
    EXPECT_EQ(LastComponent("ConnectionPoint\\a\\b.txt"), "b.txt");
    EXPECT_EQ(ParentOf("ConnectionPoint\\a\\b.txt"), "ConnectionPoint\\a");
}

TEST(DocTexts, SizesAttributesAndTheReplaceSentence) {
    EXPECT_EQ(ReplaceSizeText(1023), "1023 Bytes");
    EXPECT_EQ(ReplaceSizeText(1024), "1.00 KB");
    EXPECT_EQ(ReplaceSizeText(1048576), "1.00 MB");
    EXPECT_EQ(ReplaceSizeText(1073741823), "1024.00 MB");
    EXPECT_EQ(ReplaceSizeText(5'000'000'000ull), "4.66 GB");

    DocItemInfo file;
    file.size = 5'000'000'000ull;
    EXPECT_EQ(PropertiesSizeText(file), "5000000000 Bytes");
    DocItemInfo folder;
    folder.isFolder = true;
    folder.size = 3;
    EXPECT_EQ(PropertiesSizeText(folder), "3 Items");

    file.readable = true;
    EXPECT_EQ(AttributesText(file), "Readable ");
    file.uploadable = true;  // a file's 'U' alone is not writeable
    EXPECT_EQ(AttributesText(file), "Readable ");
    folder.uploadable = true;
    EXPECT_EQ(AttributesText(folder), "Writeable");

    DocItemInfo existing;
    existing.name = "a.txt";
    EXPECT_EQ(ExistingFileSentence(existing),
              "This folder already contains a read-only file named 'a.txt'.");
    existing.writeable = true;
    EXPECT_EQ(ExistingFileSentence(existing), "This folder already contains a file named 'a.txt'.");
}

DocItemInfo Item(bool folder, bool w, bool u, std::uint64_t size = 0) {
    DocItemInfo item;
    item.isFolder = folder;
    item.readable = true;
    item.writeable = w;
    item.uploadable = u;
    item.size = size;
    item.name = folder ? "dir" : "f.txt";
    return item;
}

TEST(DocRules, ContextMenusOfBothTrees) {
    struct Case {
        const char* what;
        DocMenuState state;
        std::set<int> enabled;
    };
    const Case cases[] = {
        {"writeable file", StoreMenuState(Item(false, true, false), false, 1, false),
         {kDocCmdCopy, kDocCmdRename, kDocCmdDelete, kDocCmdProperties}},
        {"read-only file", StoreMenuState(Item(false, false, false), false, 1, true),
         {kDocCmdCopy, kDocCmdProperties}},
        {"empty uploadable folder, clipboard",
         StoreMenuState(Item(true, true, true, 0), false, 1, true),
         {kDocCmdPaste, kDocCmdRefresh, kDocCmdRename, kDocCmdDelete, kDocCmdNewFolder,
          kDocCmdProperties}},
        {"folder with items", StoreMenuState(Item(true, true, true, 2), false, 1, false),
         {kDocCmdRefresh, kDocCmdRename, kDocCmdNewFolder, kDocCmdProperties}},
        {"root child", StoreMenuState(Item(true, true, true, 0), true, 1, false),
         {kDocCmdRefresh, kDocCmdNewFolder, kDocCmdProperties}},
        {"several files", StoreMenuState(Item(false, true, false), false, 3, false),
         {kDocCmdCopy, kDocCmdDelete}},
        {"local file", LocalMenuState(Item(false, true, false), 1, true),
         {kDocCmdCopy, kDocCmdProperties, kDocCmdRefresh}},
        {"local folder, clipboard", LocalMenuState(Item(true, true, false), 1, true),
         {kDocCmdPaste, kDocCmdProperties, kDocCmdRefresh}},
        {"local read-only folder", LocalMenuState(Item(true, false, false), 1, true),
         {kDocCmdProperties, kDocCmdRefresh}},
        {"local, several", LocalMenuState(Item(false, true, false), 2, false),
         {kDocCmdCopy, kDocCmdRefresh}},
    };
    const int all[] = {kDocCmdProperties, kDocCmdCopy,    kDocCmdPaste,    kDocCmdRename,
                       kDocCmdDelete,     kDocCmdRefresh, kDocCmdNewFolder};
    for (const Case& c : cases) {
        for (int command : all) {
            EXPECT_EQ(c.state.Enabled(command), c.enabled.count(command) == 1)
                << c.what << " " << command;
        }
    }
}

TEST(DocRules, DeleteRenameCopyButtonsAndNewFolder) {
    EXPECT_EQ(DeleteQuestion(1, "a.txt"), "Are you sure you want to delete a.txt");
    EXPECT_EQ(DeleteQuestion(2, "a.txt"), "Are you sure you want to delete these items?");
    EXPECT_TRUE(DeleteAllowed(Item(false, false, false), false, 1));  // each item is checked later
    EXPECT_FALSE(DeleteAllowed(Item(true, true, true, 1), false, 1));
    EXPECT_FALSE(DeleteAllowed(Item(true, false, true, 0), false, 1));
    EXPECT_FALSE(DeleteAllowed(Item(true, true, true, 0), true, 1));
    EXPECT_FALSE(DeleteAllowed(Item(true, true, true, 0), false, 2));
    EXPECT_TRUE(DeleteAllowed(Item(true, true, true, 0), false, 1));

    EXPECT_FALSE(RenameAllowed(Item(false, true, false), false, false));
    EXPECT_FALSE(RenameAllowed(Item(true, true, true), true, true));
    EXPECT_FALSE(RenameAllowed(Item(false, false, false), true, false));
    EXPECT_TRUE(RenameAllowed(Item(false, false, true), true, false));

    struct ButtonCase {
        int selected;
        DocItemInfo item;
        bool caretIsFile;
        bool expected;
    };
    const ButtonCase toStore[] = {
        {1, Item(true, true, false), true, true},   {1, Item(true, false, true), true, true},
        {1, Item(true, false, false), true, false}, {2, Item(true, true, true), true, false},
        {1, Item(false, true, true), true, false},  {1, Item(true, true, true), false, false},
        {0, Item(true, true, true), true, false},
    };
    for (const auto& c : toStore) {
        EXPECT_EQ(LocalToStoreEnabled(c.selected, c.item, c.caretIsFile), c.expected);
    }
    EXPECT_TRUE(StoreToLocalEnabled(1, true, true));
    EXPECT_FALSE(StoreToLocalEnabled(2, true, true));
    EXPECT_FALSE(StoreToLocalEnabled(1, false, true));
    EXPECT_FALSE(StoreToLocalEnabled(1, true, false));

    const std::set<std::string> present = {"R\\New Folder", "R\\New Folder (1)"};
    EXPECT_EQ(NewFolderPath("R", [&](const std::string& p) { return present.count(p) > 0; }),
              "R\\New Folder (2)");
    EXPECT_EQ(NewFolderPath("R", [](const std::string&) { return false; }), "R\\New Folder");
}

TEST(PollRules, AnswersCountVotesAndDetails) {
    // True/False without its answer string is dropped.
    EXPECT_FALSE(TallyAnswer(kPollTypeTrueFalse, 0, "ann", {}).counted);
    auto yes = TallyAnswer(kPollTypeYesNo, 0, "ann", {"1"});
    EXPECT_TRUE(yes.counted);
    EXPECT_EQ(yes.votes, std::vector<int>{0});
    EXPECT_EQ(yes.details, "ann, yes");
    auto no = TallyAnswer(kPollTypeTrueFalse, 0, "bob", {"0"});
    EXPECT_EQ(no.votes, std::vector<int>{1});
    EXPECT_EQ(no.details, "bob, no");
    // Select: strings beyond the question's choices are ignored for the votes.
    auto multi = TallyAnswer(kPollTypeMultipleSelect, 2, "cy", {"1", "0", "1", "1"});
    EXPECT_TRUE(multi.counted);
    EXPECT_EQ(multi.votes, std::vector<int>{0});
    EXPECT_EQ(multi.details, "cy, yes, no, yes, yes");
    auto single = TallyAnswer(kPollTypeSingleSelect, 3, "di", {"0", "1", "0"});
    EXPECT_EQ(single.votes, std::vector<int>{1});
    // Essay: a line for the results and the details.
    auto essay = TallyAnswer(kPollTypeEssay, 0, "ed", {"<b>bold</b>"});
    ASSERT_TRUE(essay.essayLine);
    EXPECT_EQ(*essay.essayLine, "ed: <b>bold</b>");
    EXPECT_EQ(essay.details, "ed, <b>bold</b>");
    EXPECT_FALSE(TallyAnswer(7, 0, "x", {"1"}).counted);

    EXPECT_EQ(VoteCountText(3), "(3)");
    EXPECT_EQ(ResponsesText(1, BarMaximum(1)), "(1/100)");
    EXPECT_EQ(BarMaximum(4), 3);
    EXPECT_EQ(BarMaximum(0), 100);
}

TEST(PollRules, BarColoursIncludingTheMissingEighthEntry) {
    EXPECT_EQ(BarColour(0, false), 0x00FF00u);
    EXPECT_EQ(BarColour(1, false), 0x0000FFu);
    EXPECT_EQ(BarColour(3, true), 0xFF0000u);
    EXPECT_EQ(BarColour(9, false), 0x9EA956u);   // entry 1
    EXPECT_EQ(BarColour(10, false), 0x9E676Fu);  // entry 2
    EXPECT_EQ(BarColour(7, false), 0x4450BBu);   // remainder 7: entry 0
    EXPECT_EQ(BarColour(15, false), 0x4450BBu);
}

TEST(PollRules, SendAndSubmitButtons) {
    struct Case {
        int type;
        const char* question;
        std::vector<std::string> choices;
        bool expected;
    };
    const Case cases[] = {
        {kPollTypeTrueFalse, "Q?", {}, true},       {kPollTypeYesNo, "  \r\n ", {}, false},
        {kPollTypeEssay, "Why?", {}, true},         {kPollTypeSingleSelect, "Q", {}, false},
        {kPollTypeSingleSelect, "Q", {"", "b"}, true}, {kPollTypeMultipleSelect, "", {"a"}, false},
        {5, "Q", {"a"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendButtonEnabled(c.type, c.question, c.choices), c.expected)
            << c.type << " " << c.question;
    }
    EXPECT_TRUE(SubmitEnabled(kPollTypeMultipleSelect, false, ""));
    EXPECT_FALSE(SubmitEnabled(kPollTypeSingleSelect, false, ""));
    EXPECT_TRUE(SubmitEnabled(kPollTypeYesNo, true, ""));
    EXPECT_FALSE(SubmitEnabled(kPollTypeEssay, false, "  \n"));
    EXPECT_TRUE(SubmitEnabled(kPollTypeEssay, false, "ok"));

    EXPECT_EQ(QuestionWithCrLf("a\nb"), "a\r\nb");
    EXPECT_EQ(QuestionWithCrLf("a\r\nb\nc"), "a\r\nb\nc");
    EXPECT_EQ(ReceivedQuestionText("a\nb\n"), "a\r\nb\r\n");
}

TEST(PollRules, ExportedTextForEachType) {
    const std::vector<std::string> choices = {"A", "B", "C"};
    struct Case {
        int type;
        std::vector<int> marks;
        const char* expected;
    };
    const Case cases[] = {
        {kPollTypeTrueFalse, {1}, "True/False Question\r\nQ?, true\r\nD"},
        {kPollTypeTrueFalse, {2}, "True/False Question\r\nQ?, false\r\nD"},
        {kPollTypeYesNo, {0xFFFF}, "Yes/No Question\r\nQ?\r\nD"},
        {kPollTypeYesNo, {2}, "Yes/No Question\r\nQ?, no\r\nD"},
        {kPollTypeSingleSelect, {0},
         "Multiple Choice Question (Single Selection)\r\nQ?, yes, no, no\r\n, A, B, C\r\nD"},
        {kPollTypeSingleSelect, {0xFFFF},
         "Multiple Choice Question (Single Selection)\r\nQ?\r\n, A, B, C\r\nD"},
        {kPollTypeMultipleSelect, {1, 0, 1},
         "Multiple Choice Question (Multiple Selection)\r\nQ?, yes, no, yes\r\n, A, B, C\r\nD"},
        {kPollTypeMultipleSelect, {0, 0, 0},
         "Multiple Choice Question (Multiple Selection)\r\nQ?\r\n, A, B, C\r\nD"},
        {kPollTypeEssay, {}, "Essay Question\r\nQ?\r\nD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportText(c.type, "Q?", c.marks, IsPollSelectType(c.type) ? choices
                                                                              : std::vector<std::string>{},
                             "D"),
                  c.expected);
    }
}

TEST(PollScroller, WheelPagesAndLimits) {
    ScrollAxis axis;
    axis.content = 1000;
    EXPECT_EQ(axis.Recompute(300), 0);
    EXPECT_EQ(axis.page, 300);
    EXPECT_EQ(axis.Wheel(-120, 3), 60);  // one notch towards the user: 60 px down
    EXPECT_EQ(axis.Wheel(120, 3), -60);
    EXPECT_EQ(axis.Wheel(-240, 3), 120);
    EXPECT_EQ(axis.Wheel(-120, 1), 60);  // at least one line
    EXPECT_EQ(axis.Pages(1), 300);
    EXPECT_EQ(axis.position, 480);
    axis.Pages(5);
    EXPECT_EQ(axis.position, 700);  // content - page
    axis.Lines(-100);
    EXPECT_EQ(axis.position, 0);
    EXPECT_EQ(axis.Wheel(-120, -1), 300);  // a page a notch
    // A larger client: the position follows the page's scale and stays below content - page.
    axis.ScrollTo(700);
    axis.Recompute(600);
    EXPECT_EQ(axis.page, 600);
    EXPECT_EQ(axis.position, 399);
    // All of it visible: nothing to scroll.
    axis.Recompute(1200);
    EXPECT_EQ(axis.page, 0);
    EXPECT_EQ(axis.position, 0);
    EXPECT_EQ(axis.Wheel(-120, 3), 0);
}

}  // namespace
