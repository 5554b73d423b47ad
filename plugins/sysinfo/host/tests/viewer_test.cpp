// The viewer headless: its texts, the routing of replies to the pages, sorting, the list text
// and the close path, behind a recording view.
#include <gtest/gtest.h>

#include "plugins/sysinfo/host/prop_sheet.h"
#include "plugins/sysinfo/host/tests/recording_view.h"
#include "plugins/sysinfo/host/viewer_texts.h"

namespace sysinfo {
namespace {

using testing::RecordingOwner;
using testing::RecordingView;

TEST(ViewerTexts, OperatingSystem) {
    const struct {
        SOsVersion version;
        const char* text;
    } cases[] = {
        {{5, 1, 2600, 2, "Service Pack 2"}, "Microsoft Windows XP (build 2600), Service Pack 2"},
        {{5, 0, 2195, 2, ""}, "Microsoft Windows 2000 (build 2195)"},
        {{5, 2, 3790, 2, ""}, "Microsoft Windows 2003 (build 3790)"},
        {{5, 7, 1, 2, ""}, "Microsoft Windows ?? (build 1)"},
        {{6, 0, 6000, 2, ""}, "Microsoft Windows Vista (build 6000)"},
        {{3, 51, 1057, 2, ""}, "Microsoft Windows NT 3.x (build 1057)"},
        {{4, 0, 1381, 2, "Service Pack 6"}, "Microsoft Windows NT (build 1381), Service Pack 6"},
        {{4, 10, 0x040A0B0Au, 1, " A "}, "Microsoft Windows 98 (build 2826),  A "},
        {{4, 0, 950, 1, ""}, "Microsoft Windows 95 (build 950)"},
        {{4, 90, 3000, 1, ""}, "Microsoft Windows ME (build 3000)"},
        {{4, 3, 1, 1, ""}, "Microsoft Windows ?? (build 1)"},
        {{3, 10, 5, 0, ""}, "Microsoft Windows 3.1 (build 0)"},
        {{1, 1, 5, 7, ""}, "Microsoft Windows [Other] (build 0)"},
        // A Linux PC: its service-pack text alone.
        {{6, 1, 0, 2, "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"},
         "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"},
    };
    for (const auto& c : cases) EXPECT_EQ(OperatingSystemText(c.version), c.text);
}

TEST(ViewerTexts, ProcessorAndMemory) {
    const struct {
        std::uint16_t architecture, level, revision;
        const char* modelName;
        const char* text;
    } cases[] = {
        {0, 6, 0x0801, "", " Pentium III or equivalent"},
        {0, 6, 0x0401, "", " or equivalent"},
        {0, 6, 0x0100, "", " Pentium Pro or equivalent"},
        {0, 6, 0x0905, "", " Pentium II/III or equivalent"},
        {0, 6, 0x0600, "", " Celeron or equivalent"},
        {0, 6, 0x0A00, "", " Pentium III Xeon or equivalent"},
        {0, 6, 0x0C00, "", " Pentium II/III or equivalent"},
        {0, 6, 0x00FF, "", " Pentium II/III or equivalent"},
        {0, 3, 0, "", " 386 or equivalent"},
        {0, 15, 0, "", " Pentium 4 or equivalent"},
        {5, 5, 0, "", "(non-x86)  Pentium or equivalent"},
        {9, 7, 0, "", "(non-x86)  or equivalent"},
        {9, 6, 0x9E0A, "Intel(R) Core(TM) i7-8700 CPU", "Intel(R) Core(TM) i7-8700 CPU"},
    };
    for (const auto& c : cases) {
        SSysOverview o;
        o.processorArchitecture = c.architecture;
        o.processorLevel = c.level;
        o.processorRevision = c.revision;
        o.processorText = c.modelName;
        EXPECT_EQ(ProcessorText(o), c.text) << c.level << " " << c.revision;
    }
    EXPECT_EQ(MemoryText(700u * 1024 * 1024), "716800 KB");
    EXPECT_EQ(MemoryText(1023), "0 KB");
    EXPECT_EQ(MemoryText(0xFFFFFFFEu), "4194303 KB");
    EXPECT_EQ(MemoryText(0xFFFFFFFFu), "4194303 KB or more");
    EXPECT_EQ(SheetTitle(), "System Info - Remote Computer");
}

class Sheet : public ::testing::Test {
  protected:
    void Open() {
        sheet.Start();
        sheet.RouteReply("uma", WriteHelloReply());
        ASSERT_EQ(view.pagesShown, 1);
        for (const PageId page : kPages) sheet.OnPageActivated(page);
        view.changed.clear();
        owner.requests.clear();
    }
    void Reply(const Bytes& message, const std::string& sender = "uma") {
        sheet.RouteReply(sender, message);
    }
    std::vector<std::vector<std::string>> Rows(PageId page) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : sheet.List(page).Rows()) rows.push_back(row.cells);
        return rows;
    }

    RecordingView view;
    RecordingOwner owner;
    CPropSheet sheet{view, owner};
};

TEST_F(Sheet, StartUpGreetsTwiceAndShowsThePagesOnTheAnswer) {
    sheet.Start();
    EXPECT_EQ(owner.requests, (std::vector<Bytes>{{0x61, 1, 5, 0}, {0x61, 1, 5, 0}}));
    EXPECT_EQ(owner.helloWaits, 1);
    // Tag 2 with the busy reply: the message, and the sheet stays.
    Reply({0x80, 2, 1, 0});
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].textId, IDS_BUSY);
    EXPECT_EQ(view.messages[0].captionId, IDS_SYSTEM_INFO);
    EXPECT_EQ(view.closed, 0);
    Reply({0x51, 2, 1, 0});
    EXPECT_EQ(view.pagesShown, 1);
    Reply({0x51, 2, 1, 0});  // the second hello's answer
    EXPECT_EQ(view.pagesShown, 1);
    sheet.OnHelloTimeout();  // too late to matter
    EXPECT_EQ(view.messages.size(), 1u);

    // Each page asks when it becomes active, and inserts its columns once.
    owner.requests.clear();
    sheet.OnPageActivated(PageId::Overview);
    sheet.OnPageActivated(PageId::Processes);
    sheet.OnPageActivated(PageId::Applications);
    sheet.OnPageActivated(PageId::Processes);
    EXPECT_EQ(owner.requests, (std::vector<Bytes>{{0x79, 1, 4, 0}, {0xA0, 1, 5, 0},
                                                  {0x90, 1, 6, 0}, {0xA0, 1, 5, 0}}));
    ASSERT_EQ(sheet.List(PageId::Processes).Columns().size(), 2u);
    EXPECT_EQ(sheet.List(PageId::Processes).Columns()[0].title, "PID");
    EXPECT_EQ(sheet.List(PageId::Processes).Columns()[0].width, 70);
    EXPECT_EQ(sheet.List(PageId::Processes).Columns()[1].title, "Name");
    EXPECT_EQ(sheet.List(PageId::Overview).Columns()[1].title, "Value");
    EXPECT_EQ(sheet.List(PageId::Applications).Columns()[0].title, "Application Name");
    EXPECT_EQ(sheet.List(PageId::Applications).Columns()[0].width, 250);
}

TEST_F(Sheet, NoAnswerInTimeShowsNotRespondingAndClosesWithoutPages) {
    sheet.Start();
    sheet.OnHelloTimeout();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].textId, IDS_NOT_RESPONDING);
    EXPECT_EQ(StringText(view.messages[0].textId), "User's machine is not responding.");
    EXPECT_EQ(owner.closedNotices, 0);  // the box is up
    // An answer that comes after the wait (at 16 s) opens nothing.
    Reply({0x51, 2, 1, 0});
    EXPECT_EQ(view.pagesShown, 0);
    view.pendingDismiss.at(0)();
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(owner.closedNotices, 1);
    Reply({0x51, 2, 1, 0});
    EXPECT_EQ(view.pagesShown, 0);
}

TEST_F(Sheet, RepliesGoToTheirPagesAtTheirLengthOnly) {
    Open();
    SSysOverview o;
    o.header = {SI_OVERVIEW_REPLY, 4, 1, 0};
    o.version = {6, 1, 0, 2, "Linux 6.1.0 (Test)"};
    o.memory.availPhys = 700u * 1024 * 1024;
    o.memory.totalPhys = 0xFFFFFFFFu;
    o.computerName = "pc-uma";
    o.userName = "uma";
    o.windowsFolder = "C:\\usr";
    o.systemFolder = "C:\\usr\\lib";
    const Bytes overview = WriteOverviewReply(o);

    // Wrong lengths, status replies, other tags and types the page does not take: nothing.
    Bytes six(overview.begin(), overview.begin() + 6);
    Reply(six);
    Bytes longer = overview;
    longer.push_back(0);
    Reply(longer);
    Reply({0x79, 4, 1, 1});                               // status reply
    Reply(WriteProcRecord(4, 1, "x"));                    // a process record to the Overview
    Bytes toSeven = overview;
    toSeven[1] = 7;
    Reply(toSeven);                                       // unknown tag
    Reply({0x55, 5, 1, 0});                               // unknown type
    Reply(WriteAppRecord(5, "app to processes"));
    Reply(WriteProcRecord(6, 1, "proc to apps"));
    Bytes shortProc = WriteProcRecord(5, 1, "x");
    shortProc.pop_back();
    Reply(shortProc);
    EXPECT_TRUE(view.changed.empty());
    EXPECT_TRUE(sheet.List(PageId::Overview).Rows().empty());

    Reply(overview);
    const auto rows = Rows(PageId::Overview);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Remote Computer Name", "pc-uma"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Operating System", "Linux 6.1.0 (Test)"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Windows Directory", "C:\\usr"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"System Directory", "C:\\usr\\lib"}));
    EXPECT_EQ(rows[4][0], "Processor");
    EXPECT_EQ(rows[5], (std::vector<std::string>{"Physical Memory Free", "716800 KB"}));
    EXPECT_EQ(rows[6], (std::vector<std::string>{"Physical Memory Total", "4194303 KB or more"}));
    EXPECT_EQ(rows[7][0], "Virtual Memory Free");
    EXPECT_EQ(rows[8][0], "Virtual Memory Total");

    // Lists: the begin empties, records add, the end changes nothing.
    Reply({0xA2, 5, 1, 0});
    Reply(WriteProcRecord(5, 30, "b"));
    Reply(WriteProcRecord(5, 4, "a"));
    Reply({0xA3, 5, 1, 0});
    Reply({0xA2, 6, 1, 0});
    Reply(WriteAppRecord(6, "Visible One"));
    EXPECT_EQ(Rows(PageId::Processes),
              (std::vector<std::vector<std::string>>{{"30", "b"}, {"4", "a"}}));
    EXPECT_EQ(Rows(PageId::Applications), (std::vector<std::vector<std::string>>{{"Visible One"}}));
    Reply({0xA2, 5, 1, 0});
    EXPECT_TRUE(Rows(PageId::Processes).empty());
}

TEST_F(Sheet, RepliesFromAnotherSenderThanTheFirstHellosAreDropped) {
    sheet.Start();
    Reply({0x51, 2, 1, 0}, "uma");
    Reply({0x51, 2, 1, 0}, "mallory");
    sheet.OnPageActivated(PageId::Processes);
    Reply({0xA2, 5, 1, 0}, "uma");
    Reply(WriteProcRecord(5, 1, "real"), "uma");
    Reply({0xA2, 5, 1, 0}, "mallory");
    Reply(WriteProcRecord(5, 666, "made-up"), "mallory");
    Reply({0x80, 2, 1, 0}, "mallory");
    EXPECT_EQ(Rows(PageId::Processes), (std::vector<std::vector<std::string>>{{"1", "real"}}));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Sheet, SortingCopyingAndClosing) {
    Open();
    for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{
             {30, "zeta"}, {4, "Alpha"}, {30, "again"}, {12, "beta"}, {4, "ALPHA"}})
        Reply(WriteProcRecord(5, id, name));
    // Ids ascending, equal ids in arrival order; a second click keeps it.
    const std::vector<std::vector<std::string>> byId = {
        {"4", "Alpha"}, {"4", "ALPHA"}, {"12", "beta"}, {"30", "zeta"}, {"30", "again"}};
    sheet.OnHeaderClicked(PageId::Processes, 0);
    EXPECT_EQ(Rows(PageId::Processes), byId);
    sheet.OnHeaderClicked(PageId::Processes, 0);
    EXPECT_EQ(Rows(PageId::Processes), byId);
    // Names without regard to case.
    sheet.OnHeaderClicked(PageId::Processes, 1);
    EXPECT_EQ(Rows(PageId::Processes),
              (std::vector<std::vector<std::string>>{
                  {"30", "again"}, {"4", "Alpha"}, {"4", "ALPHA"}, {"12", "beta"}, {"30", "zeta"}}));

    for (const char* title : {"b window", "A window", "c window"}) Reply(WriteAppRecord(6, title));
    sheet.OnHeaderClicked(PageId::Applications, 0);
    EXPECT_EQ(Rows(PageId::Applications), (std::vector<std::vector<std::string>>{
                                              {"A window"}, {"b window"}, {"c window"}}));
    // The Overview's columns keep their order.
    const auto before = view.changed.size();
    sheet.OnHeaderClicked(PageId::Overview, 0);
    EXPECT_EQ(view.changed.size(), before);

    sheet.OnHeaderClicked(PageId::Processes, 0);
    sheet.OnCommand(PageId::Processes, IDC_COPY_ALL);
    ASSERT_EQ(view.clipboard.size(), 1u);
    EXPECT_EQ(view.clipboard[0],
              "4\tAlpha\r\n4\tALPHA\r\n12\tbeta\r\n30\tzeta\r\n30\tagain\r\n");

    sheet.OnCommand(PageId::Applications, IDC_REFRESH);
    EXPECT_EQ(owner.requests, (std::vector<Bytes>{{0x90, 1, 6, 0}}));

    sheet.OnCommand(PageId::Processes, IDC_CLOSE);
    sheet.OnCloseRequested();
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(owner.closedNotices, 1);
}

}  // namespace
}  // namespace sysinfo
