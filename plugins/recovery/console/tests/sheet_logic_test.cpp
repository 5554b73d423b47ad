// The recovery sheet's logic, headless behind the recording view: the hello poll, the checks
// and routing of replies, the busy state, and each page's requests and reply handling. Every
// request is compared byte for byte with what the agent's protocol layer reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/recovery/console/console_texts.h"
#include "plugins/recovery/console/prop_sheet.h"
#include "plugins/recovery/console/recording_view.h"

namespace recovery::console {
namespace {

using namespace protocol;

// Noon UTC on 17 December 2026, as the ListLines test prints it. The fixture's clock returns it on
// every call, so a test can compare a record's dateId exactly.
constexpr std::uint32_t kNow = 1797508800;

// Stands in for the console behind the sheet. It keeps what the sheet asks for and answers nothing
// by itself, so a test must call OnPollTick and deliver replies by hand. That keeps the poll's
// timing free of real waiting.
class RecordingOwner final : public SheetOwner {
  public:
    // Grows until a test clears it. Most tests clear it after their setup so that later counts
    // cover just the step under test.
    std::vector<Bytes> requests;
    int pollStarts = 0;
    int pollStops = 0;
    std::vector<std::pair<std::string, std::uint32_t>> notices;
    int closed = 0;

    void SendRequest(Bytes request) override { requests.push_back(std::move(request)); }
    void StartPollTimer() override { ++pollStarts; }
    void StopPollTimer() override { ++pollStops; }
    void NoticeConsole(const std::string& text, std::uint32_t style) override {
        notices.emplace_back(text, style);
    }
    void SheetClosed() override { ++closed; }
};

// The header's order is type, receiver, sender, status. The hello is addressed to the sheet's own
// tag, unlike the page replies below, and its three flags decide which backup page opens.
Bytes Hello(std::uint8_t w2k, std::uint8_t nt4, std::uint8_t w9x) {
    return WriteHelloReply({{RC_HELLO_REPLY, kSheetTag, kAgentTag, 0}, w2k, nt4, w9x, "C:\\r"});
}
// A bare four-byte message with no record behind it, the form in which the tests deliver most
// failures. Byte 3 is the status.
Bytes Status(std::uint8_t type, std::uint8_t to, std::uint8_t status) { return {type, to, 1, status}; }
// The undo backup travels in the same format as the backup list, so the type parameter turns this
// into an RC_GET_UNDO_REPLY with one record or none.
Bytes List(std::uint8_t to, const std::vector<SConfigRecord>& records,
           std::uint8_t type = RC_LIST_REPLY) {
    return WriteListMessage({type, to, kAgentTag, 0}, records);
}
// A full-size record message even when the record is empty. Some replies carry a nonzero status in
// this long form, such as 34 after a restore, so the size alone does not tell success from
// failure.
Bytes Record(std::uint8_t type, std::uint8_t to, std::uint8_t status, const SConfigRecord& r = {}) {
    return WriteRecordMessage({type, to, kAgentTag, status}, r);
}
Bytes Settings(std::uint32_t autoSave, std::uint32_t week, std::uint32_t month, std::uint32_t max) {
    return WriteAutoSaveMsg({{RC_GET_AUTOSAVE_REPLY, kManageTag, kAgentTag, 0}, autoSave, week, month, max});
}

// The fixture joins a real CPropSheet to a recording view and a recording owner. A test drives it
// from three sides: poll ticks, messages through Deliver, and the user's clicks and edits.
// googletest builds a new fixture for each test, so no sheet state carries over.
class Sheet : public ::testing::Test {
  protected:
    // Polls until the sheet shows its pages; the agent answers the first hello with `hello`.
    void Open(const Bytes& hello = Hello(1, 1, 0)) {
        // The order matters: the first tick sends the hello, the answer is only noted when it
        // arrives, and the second tick shows the pages. Without that last tick PagesShown() would
        // still be false.
        sheet.StartPoll();
        sheet.OnPollTick();
        Deliver(hello);
        sheet.OnPollTick();
        ASSERT_TRUE(sheet.PagesShown());
        // Drops the hello, so that a following TakeOne() sees just the request of the page under
        // test.
        owner.requests.clear();
    }
    // The message through the reply check, as the control hands it on; false when dropped.
    bool Deliver(const Bytes& message) {
        // A message that fails the check never reaches RouteReply, so a false result also means
        // the sheet did not see it.
        const auto reply = CheckReply(message);
        if (!reply) return false;
        sheet.RouteReply(*reply);
        return true;
    }
    std::string LastBox() const { return view.boxes.empty() ? "" : view.boxes.back().text; }
    Bytes TakeOne() {
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. With no request
        // recorded the result is an empty Bytes, so the caller's comparison fails instead of
        // front() being called on an empty vector.
        EXPECT_EQ(owner.requests.size(), 1u);
        Bytes r = owner.requests.empty() ? Bytes{} : owner.requests.front();
        owner.requests.clear();
        return r;
    }
    const PageState& Restore() const { return sheet.State(SheetPart::Restore); }
    const PageState& Manage() const { return sheet.State(SheetPart::Manage); }
    // Asks the sheet which backup page is in use, since the hello chooses between ConfigNt and
    // Config98.
    const PageState& Backup() const { return sheet.State(sheet.BackupPart()); }

    RecordingView view;
    RecordingOwner owner;
    // Declared after view and owner because it is built on both: members are constructed in order
    // of declaration and destroyed in reverse, so the two outlive the sheet.
    CPropSheet sheet{view, owner, [] { return kNow; }};
};

// ---- the hello poll ----

TEST_F(Sheet, HellosGoOutOnTheirTicksAndTheSheetOpensOnTheTickAfterTheAnswer) {
    sheet.StartPoll();
    EXPECT_EQ(owner.pollStarts, 1);
    std::vector<unsigned> sentAt;
    // Seven ticks of 200 ms reach 1400 ms. Hellos are due on ticks 1, 3 and 7, the gap doubling
    // from 400 to 800 ms.
    for (unsigned t = 1; t <= 7; ++t) {
        sheet.OnPollTick();
        if (!owner.requests.empty()) sentAt.push_back(t * kPollTickMs);
        // The hello is a bare header to tag 1 from tag 2, the sheet's own. The literal bytes make
        // the test fail if a tag changes on one side only.
        for (const Bytes& r : owner.requests) EXPECT_EQ(r, (Bytes{RC_HELLO, 1, 2, 0}));
        owner.requests.clear();
    }
    EXPECT_EQ(sentAt, (std::vector<unsigned>{200, 600, 1400}));
    // The third hello is answered: the next tick shows the NT page, and the console hears nothing.
    ASSERT_TRUE(Deliver(Hello(1, 1, 0)));
    // Receiving the answer shows nothing yet; the page change belongs to the tick.
    EXPECT_EQ(view.pagesShown, 0);
    sheet.OnPollTick();
    EXPECT_EQ(view.pagesShown, 1);
    EXPECT_EQ(view.shownBackupPage, SheetPart::ConfigNt);
    EXPECT_EQ(owner.pollStops, 1);
    EXPECT_TRUE(owner.notices.empty());
    sheet.OnPollTick();  // a late tick does nothing
    EXPECT_EQ(view.pagesShown, 1);
}

TEST_F(Sheet, WithoutAnAnswerTheConsoleIsToldAfter5200MsAndTheNtPagesOpen) {
    sheet.StartPoll();
    std::vector<unsigned> sentAt;
    unsigned t = 0;
    // The bound of 100 ticks makes a poll that never gives up fail the checks below instead of
    // hanging the test.
    while (!sheet.PagesShown() && t < 100) {
        ++t;
        sheet.OnPollTick();
        if (!owner.requests.empty()) sentAt.push_back(t * kPollTickMs);
        owner.requests.clear();
    }
    // Continues the doubling: 1600 ms after the third hello comes the fourth, on tick 15. No fifth
    // is sent.
    EXPECT_EQ(sentAt, (std::vector<unsigned>{200, 600, 1400, 3000}));
    // t was raised before the tick that showed the pages, so it is that tick's number: 26 * 200 =
    // 5200. The last hello, sent at 3000 ms, thus has 2200 ms to be answered.
    EXPECT_EQ(t * kPollTickMs, 5200u);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(owner.notices[0].first, "The remote client did not respond. Please try again.");
    EXPECT_EQ(owner.notices[0].second, 48u);
    // With no flags received the sheet falls back to the NT page, the same one a hello of (1, 1,
    // 0) gives.
    EXPECT_EQ(view.shownBackupPage, SheetPart::ConfigNt);
}

TEST_F(Sheet, TheWindows9xFlagGivesTheSixBoxPage) {
    // Only the third flag is set, which selects Config98 instead of ConfigNt.
    Open(Hello(0, 0, 1));
    EXPECT_EQ(view.shownBackupPage, SheetPart::Config98);
    sheet.OnPageActivated(SheetPart::Config98);
    // The third byte is the sender's tag, 16 for this page and 17 for the NT page. The reply comes
    // back to that tag, so the two pages must not share one.
    EXPECT_EQ(TakeOne(), (Bytes{RC_GET_FILES, 1, 16, 0}));
    EXPECT_EQ(sheet.BackupPage().SystemFiles().size(), 6u);
}

// ---- replies that do not fit ----

TEST_F(Sheet, RepliesThatDoNotFitAreDroppedAndChangeNothing) {
    Open();
    sheet.OnPageActivated(SheetPart::Restore);
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{7, "Seven", "", kNow}})));
    // A copy, not a reference: Restore() returns the live state, and comparing that with itself
    // would prove nothing.
    const PageState before = Restore();

    Bytes overCount = List(kRestoreTag, {{7, "Seven", "", kNow}});
    // Byte 4 is the low byte of the record count, straight after the four header bytes. The
    // message's length stays that of one record.
    overCount[4] = 2;  // two records announced, one present
    Bytes wrapping = WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 1, {}});
    // 12 + 268 * count wraps a 32-bit length to 12.
    const std::uint32_t count = 0x0F4898D6u * 16u;  // 268 * count == 0 mod 2^32
    for (int i = 0; i < 4; ++i) wrapping[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    // The entries fail for different reasons: a length that does not match the type or count, a
    // type the receiver's tag does not take, a tag no page owns, a failure message without a
    // failure status, and an unknown type.
    const std::vector<Bytes> misfits = {
        overCount,
        wrapping,
        {RC_HELLO_REPLY, kSheetTag, 1, 0},                       // a hello of 4 bytes
        {RC_LIST_REPLY, kSheetTag, 1, 0},                        // tag 2 takes only busy and hello
        Status(RC_RESTORE_REPLY, kSheetTag, 0),
        Bytes(100, RC_RESTORE_REPLY),                            // a record reply of 100 bytes
        Status(RC_RESTORE, 7, 9),                                // tag 7 is nobody's
        Record(RC_RESTORE_REPLY, 7, 0),
        Status(RC_RESTORE, kRestoreTag, 0),                      // a "failure" with status 0
        {RC_LIST_REPLY, kRestoreTag},                            // shorter than a header
        Status(0x68, kRestoreTag, 1),                            // no request of that type
    };
    for (const Bytes& m : misfits) {
        EXPECT_FALSE(Deliver(m)) << "a message of " << m.size() << " bytes, type " << int(m.empty() ? 0 : m[0]);
    }
    EXPECT_EQ(Restore().lines, before.lines);
    EXPECT_TRUE(view.boxes.empty());
    // Activating the restore page sent two requests, the list and the undo query. A misfit that
    // triggered another would make three.
    EXPECT_TRUE(owner.requests.empty() || owner.requests.size() == 2u);  // the activation's own
}

// The busy answer can come in place of the reply to a request. It has to release the sheet, or the
// user could not start anything else.
TEST_F(Sheet, TheBusyAnswerGoesToTheSheetAndEndsTheWait) {
    Open();
    sheet.OnPageActivated(SheetPart::Restore);
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{7, "Seven", "", kNow}})));
    // Restore needs a selected backup; without one the command sends nothing and the sheet would
    // not become busy.
    sheet.OnSelectLine(SheetPart::Restore, 0);
    owner.requests.clear();
    sheet.OnCommand(SheetPart::Restore, IDC_RESTORE);
    EXPECT_TRUE(sheet.Busy());
    // While busy only Exit is taken.
    sheet.OnCommand(SheetPart::Restore, IDC_RESTORE_REFRESH);
    // The count began at zero, so the one request is the restore. The refresh in between was
    // ignored, not queued.
    EXPECT_EQ(owner.requests.size(), 1u);
    ASSERT_TRUE(Deliver(BusyMessage()));
    EXPECT_FALSE(sheet.Busy());
    EXPECT_EQ(LastBox(), "Error!  Salvanto Server is busy.");
    EXPECT_EQ(view.boxes.back().icon, Icon::Error);
    // The box belongs to the sheet and not to the restore page that was waiting, because the busy
    // message is not addressed to a page.
    EXPECT_EQ(view.boxes.back().owner, SheetPart::Sheet);
    // This covers the whole test, including the page's activation, so the list and undo queries
    // sent there do not set the busy state. Just the restore turned it on, and the answer turned
    // it off once.
    EXPECT_EQ(view.busyChanges, (std::vector<bool>{true, false}));
    sheet.OnCommand(SheetPart::Restore, IDC_EXIT);
    EXPECT_EQ(owner.closed, 1);
}

// ---- the backup page ----

TEST_F(Sheet, BackupPageActivationAndTheSelectionReply) {
    Open();
    sheet.OnPageActivated(SheetPart::ConfigNt);
    // Written as the literal letter and not as RC_GET_FILES, so a changed constant fails here.
    EXPECT_EQ(TakeOne(), (Bytes{'i', 1, 17, 0}));
    // A line with the number -1 is filler: it tells the user something but stands for no entry,
    // and commands on it must do nothing.
    EXPECT_EQ(Backup().lines, (std::vector<ListLine>{{"Requesting data, please wait...", -1}}));
    // Each entry is a number within its kind, the kind, and a name. Kind 1 is a system file and
    // ticks a check box; kind 2 is a custom file and becomes a line in the list. The 1 after the
    // header is the registry flag.
    ASSERT_TRUE(Deliver(WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 1,
                                          {{0, 1, "win.ini"}, {4, 1, "boot.ini"}, {0, 2, "C:\\x\\a"}}})));
    EXPECT_TRUE(Backup().Checked(IDC_REGISTRY));
    EXPECT_TRUE(Backup().Checked(226));
    EXPECT_TRUE(Backup().Checked(239));
    EXPECT_FALSE(Backup().Checked(225));
    EXPECT_EQ(Backup().lines, (std::vector<ListLine>{{"C:\\x\\a", 0}}));
    // An empty selection without the registry clears every box.
    ASSERT_TRUE(Deliver(WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 0, {}})));
    for (int box : {220, 221, 222, 225, 226, 239}) EXPECT_FALSE(Backup().Checked(box)) << box;
    EXPECT_EQ(Backup().lines, (std::vector<ListLine>{{"No custom files", -1}}));
    // Removing the filler line does nothing.
    sheet.OnSelectLine(SheetPart::ConfigNt, 0);
    sheet.OnCommand(SheetPart::ConfigNt, IDC_REMOVE);
    EXPECT_EQ(Backup().lines.size(), 1u);
    EXPECT_TRUE(owner.requests.empty());
}

TEST_F(Sheet, AddChecksThePathBeforeItIsVerified) {
    Open();
    sheet.OnPageActivated(SheetPart::ConfigNt);
    // Seeds one system file and one custom file, so that the duplicate check below is tried
    // against both kinds.
    ASSERT_TRUE(Deliver(WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 1,
                                          {{0, 1, "win.ini"}, {0, 2, "C:\\Data\\Kept.txt"}}})));
    owner.requests.clear();
    // 3 + 256 = 259 characters, the longest path accepted. One more, as in the second case, is
    // refused.
    const std::string long259 = "C:\\" + std::string(256, 'p');
    struct Case {
        std::string typed;
        std::string box;  // empty: sent for verification
    };
    const std::vector<Case> cases = {
        {long259, ""},
        {long259 + "q", "Error! Invalid filepath length."},
        {"a:\\x", "Error! Invalid Drive letter."},
        {"B:\\x", "Error! Invalid Drive letter."},
        {"c:\\DATA\\kept.TXT", "Error! File exist in current backup configuration."},
        {"WIN.INI", "Error! File exist in current backup configuration."},
        {"/home/ann/.bashrc", ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so a box left over from an earlier refusal cannot satisfy or
        // spoil this one's checks.
        view.boxes.clear();
        sheet.OnEditChanged(SheetPart::ConfigNt, IDC_PATH, c.typed);
        sheet.OnCommand(SheetPart::ConfigNt, IDC_ADD);
        if (c.box.empty()) {
            const Bytes sent = TakeOne();
            // 264 is the four header bytes and a fixed field of 260, which holds 259 characters
            // and a NUL. The size is the same for a short path.
            ASSERT_EQ(sent.size(), 264u) << c.typed;
            EXPECT_EQ((Bytes{sent.begin(), sent.begin() + 4}), (Bytes{'q', 1, 17, 0}));
            SMsgHeader h;
            std::string path;
            ASSERT_EQ(ReadFileQuery(sent, h, path), 0);
            // A path that starts with a slash is sent with "C:" in front and its slashes turned to
            // backslashes, so /home/ann/.bashrc becomes C:\home\ann\.bashrc. The other accepted
            // path goes out as typed.
            EXPECT_EQ(path, c.typed[0] == '/' ? "C:\\home\\ann\\.bashrc" : c.typed);
            EXPECT_TRUE(view.boxes.empty());
        } else {
            // The checks run on the console's side, so a refused path costs no message to the
            // agent.
            EXPECT_TRUE(owner.requests.empty()) << c.typed;
            EXPECT_EQ(LastBox(), c.box) << c.typed;
            EXPECT_EQ(view.boxes.back().icon, Icon::Error);
        }
    }
    // Verification answers.
    ASSERT_TRUE(Deliver(Status(RC_VERIFY_FILE_REPLY, kConfigNtTag, 8)));
    EXPECT_EQ(LastBox(), "Error!  File not found.");
    ASSERT_TRUE(Deliver(Status(RC_VERIFY_FILE_REPLY, kConfigNtTag, 5)));
    EXPECT_EQ(LastBox(), "Error!  File verify failed due to error: 5");
    ASSERT_TRUE(Deliver(Status(RC_VERIFY_FILE, kConfigNtTag, 123)));  // the request's own type
    EXPECT_EQ(LastBox(), "Error!  File verify failed due to error: 123");
    ASSERT_TRUE(Deliver(Status(RC_VERIFY_FILE_REPLY, kConfigNtTag, 0)));
    // What was added is the converted path, not the typed one, and the earlier long path, whose
    // verification was never answered, is not there. Data sorts before home, so the new file gets
    // number 1.
    EXPECT_EQ(Backup().lines, (std::vector<ListLine>{{"C:\\Data\\Kept.txt", 0}, {"C:\\home\\ann\\.bashrc", 1}}));
    EXPECT_EQ(Backup().Text(IDC_PATH), "");
}

TEST_F(Sheet, CustomFilesSortWithoutRegardToCaseAndSaveSendsOneMessage) {
    Open();
    sheet.OnPageActivated(SheetPart::ConfigNt);
    // This reply becomes the state that Save compares with: the registry and win.ini, no custom
    // files.
    ASSERT_TRUE(Deliver(WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 1, {{0, 1, "win.ini"}}})));
    owner.requests.clear();
    // Saving with nothing changed says so and sends nothing.
    sheet.OnCommand(SheetPart::ConfigNt, IDC_SAVE);
    EXPECT_EQ(LastBox(), "No changes to configuration detected.");
    EXPECT_EQ(view.boxes.back().icon, Icon::Warning);
    // Adds one file the way a user does. A file enters the list only after its verification reply,
    // so the lambda delivers it at once. The requests it causes stay recorded and are cleared
    // before the save. A failed ASSERT leaves the lambda, not the test.
    auto add = [&](const std::string& path) {
        sheet.OnEditChanged(SheetPart::ConfigNt, IDC_PATH, path);
        sheet.OnCommand(SheetPart::ConfigNt, IDC_ADD);
        ASSERT_TRUE(Deliver(Status(RC_VERIFY_FILE_REPLY, kConfigNtTag, 0)));
    };
    add("C:\\Data\\b.txt");
    add("c:\\data\\A.txt");
    // By plain byte order the capital C of "C:\Data\b.txt" would come first. Ignoring case, a.txt
    // precedes b.txt, and the numbers are given again after sorting.
    EXPECT_EQ(Backup().lines, (std::vector<ListLine>{{"c:\\data\\A.txt", 0}, {"C:\\Data\\b.txt", 1}}));
    // Fourteen files named c to p. With the two above and win.ini that makes 17 entries.
    for (int i = 0; i < 14; ++i) add("C:\\f\\" + std::string(1, static_cast<char>('c' + i)));
    owner.requests.clear();
    sheet.OnCommand(SheetPart::ConfigNt, IDC_SAVE);
    const Bytes sent = TakeOne();
    // 12 fixed bytes and 268 for each entry: 12 + 268 * 17 = 4568. All entries go in this one
    // message, however many there are.
    EXPECT_EQ(sent.size(), 12u + 268u * 17u);
    SFileListMsg read;
    ASSERT_EQ(ReadFileListMsg(sent, read), 0);
    EXPECT_EQ(read.header, (SMsgHeader{RC_SET_FILES, 1, 17, 0}));
    EXPECT_EQ(read.registryFlag, 1u);
    ASSERT_EQ(read.entries.size(), 17u);
    // Numbers count within a kind, so the first system file and the first custom file are both 0.
    EXPECT_EQ(read.entries[0], (SFileEntry{0, 1, "win.ini"}));
    EXPECT_EQ(read.entries[1], (SFileEntry{0, 2, "c:\\data\\A.txt"}));
    EXPECT_EQ(read.entries[2], (SFileEntry{1, 2, "C:\\Data\\b.txt"}));
    // The save's answers.
    const std::vector<std::pair<std::uint8_t, std::string>> answers = {
        {6, "Error writing configuration file"},
        {13, "Error!  Configuration update failed due to error: 13"},
        {0, "Configuration saved successfully"},
    };
    // The success comes last on purpose: it is what makes the current selection the saved one,
    // which the second Save below relies on.
    for (const auto& [status, text] : answers) {
        ASSERT_TRUE(Deliver(Status(RC_SET_FILES_REPLY, kConfigNtTag, status)));
        EXPECT_EQ(LastBox(), text);
        EXPECT_EQ(view.boxes.back().icon, status == 0 ? Icon::Information : Icon::Error);
    }
    // Saved: nothing changed since.
    owner.requests.clear();
    sheet.OnCommand(SheetPart::ConfigNt, IDC_SAVE);
    EXPECT_EQ(LastBox(), "No changes to configuration detected.");
}

TEST_F(Sheet, NothingSelectedAndDefaultSettings) {
    Open();
    sheet.OnPageActivated(SheetPart::ConfigNt);
    ASSERT_TRUE(Deliver(WriteFileListMsg({{RC_GET_FILES_REPLY, kConfigNtTag, 1, 0}, 1,
                                          {{0, 1, "win.ini"}, {0, 2, "C:\\k"}}})));
    owner.requests.clear();
    // Default Settings with a custom file asks; Cancel keeps it, OK drops it; nothing is sent.
    sheet.OnCommand(SheetPart::ConfigNt, IDC_DEFAULTS);
    EXPECT_EQ(LastBox(), "Are you sure you want to remove all 'Custom files' from the list?");
    EXPECT_TRUE(view.boxes.back().question);
    // The question does not block: OnCommand has already returned, and the list changes only when
    // the answer is given. After Cancel the file is still there, so the command has to be given
    // again to be confirmed.
    view.Answer(false);
    EXPECT_EQ(Backup().lines.front().text, "C:\\k");
    sheet.OnCommand(SheetPart::ConfigNt, IDC_DEFAULTS);
    view.Answer(true);
    EXPECT_EQ(Backup().lines.front().text, "No custom files");
    // The defaults tick all six boxes, although the agent's reply had named win.ini and the
    // registry alone.
    for (int box : {220, 221, 222, 225, 226, 239}) EXPECT_TRUE(Backup().Checked(box)) << box;
    EXPECT_TRUE(owner.requests.empty());
    // Every box cleared: nothing is selected.
    for (int box : {220, 221, 222, 225, 226, 239}) sheet.OnCheckClicked(SheetPart::ConfigNt, box, false);
    sheet.OnCommand(SheetPart::ConfigNt, IDC_SAVE);
    EXPECT_EQ(LastBox(), "No system files selected.");
    EXPECT_TRUE(owner.requests.empty());
}

TEST_F(Sheet, BackupConfigurationSendsTheCommentAndAFailureIsShown) {
    Open();
    sheet.OnPageActivated(SheetPart::ConfigNt);
    owner.requests.clear();
    struct Case {
        std::string comment;
        std::string description;
    };
    // An empty comment is replaced by a standard text, and a comment of 40 characters is cut to
    // 31, which leaves room for the NUL in its field.
    const std::vector<Case> cases = {{"", "User Backup"},
                                     {std::string(40, 'c'), std::string(31, 'c')},
                                     {"Before the driver", "Before the driver"}};
    for (const Case& c : cases) {
        sheet.OnEditChanged(SheetPart::ConfigNt, IDC_COMMENT, c.comment);
        sheet.OnCommand(SheetPart::ConfigNt, IDC_BACKUP);
        const Bytes sent = TakeOne();
        // Four header bytes and a record of 100. A message of 100 bytes in all is therefore too
        // short, as the misfit test shows.
        ASSERT_EQ(sent.size(), 104u);
        EXPECT_EQ((Bytes{sent.begin(), sent.begin() + 4}), (Bytes{'Q', 1, 17, 0}));
        // The description starts at byte 8, so its 31 characters end at byte 38 and the NUL falls
        // on 39.
        EXPECT_EQ(sent[39], 0);  // the NUL after 31 characters falls on the text field
        SMsgHeader h;
        SConfigRecord r;
        ASSERT_EQ(ReadRecordMessage(sent, h, r), 0);
        EXPECT_EQ(r.description, c.description);
        // The date comes from the clock given to the sheet, not from the system's.
        EXPECT_EQ(r.dateId, kNow);
        // The field is emptied on sending, before any reply, so a failed backup does not bring the
        // comment back.
        EXPECT_EQ(Backup().Text(IDC_COMMENT), "");
        EXPECT_TRUE(sheet.Busy());
        // Needed for the loop as well: while the sheet waits it ignores IDC_BACKUP, and the next
        // case would find no request.
        ASSERT_TRUE(Deliver(Record(RC_BACKUP_REPLY, kConfigNtTag, 0, {9, c.description, "", kNow})));
        EXPECT_FALSE(sheet.Busy());
        EXPECT_TRUE(view.boxes.empty());  // a backup that worked is silent
    }
    sheet.OnCommand(SheetPart::ConfigNt, IDC_BACKUP);
    owner.requests.clear();
    // The failure comes as a bare header with the request's own type. It has to end the wait just
    // as the long success reply does.
    ASSERT_TRUE(Deliver(Status(RC_BACKUP, kConfigNtTag, 11)));
    EXPECT_FALSE(sheet.Busy());
    EXPECT_EQ(LastBox(), "Error!  Backup not performed due to error: 11");
    EXPECT_EQ(view.boxes.back().icon, Icon::Error);
}

// ---- the restore page ----

TEST_F(Sheet, RestorePageListSelectionAndUndoBox) {
    Open();
    sheet.OnPageActivated(SheetPart::Restore);
    ASSERT_EQ(owner.requests.size(), 2u);
    // The list is asked for first and the undo backup second; both answers come to the restore
    // page's tag, 5, and are told apart by their type.
    EXPECT_EQ(owner.requests[0], (Bytes{'U', 1, 5, 0}));
    EXPECT_EQ(owner.requests[1], (Bytes{'w', 1, 5, 0}));
    owner.requests.clear();
    // Restore on the filler line sends nothing.
    sheet.OnSelectLine(SheetPart::Restore, 0);
    sheet.OnCommand(SheetPart::Restore, IDC_RESTORE);
    EXPECT_TRUE(owner.requests.empty());
    ASSERT_TRUE(Deliver(List(kRestoreTag, {})));
    EXPECT_EQ(Restore().lines, (std::vector<ListLine>{{"None available", -1}}));
    EXPECT_FALSE(Restore().Enabled(IDC_RESTORE));
    sheet.OnCommand(SheetPart::Restore, IDC_RESTORE);
    EXPECT_TRUE(owner.requests.empty());

    ASSERT_TRUE(Deliver(List(kRestoreTag, {{2, "Two", "", kNow}, {1, "One", "", kNow - 86400}})));
    EXPECT_TRUE(Restore().Enabled(IDC_RESTORE));
    ASSERT_EQ(Restore().lines.size(), 2u);
    // The text is the 23-character time prefix followed by the description, here "Two".
    EXPECT_EQ(Restore().lines[0].text.size(), kListPrefixChars + 3);
    // Row 1 is "One" with ID 1, the backup that the next two lists move and then drop.
    sheet.OnSelectLine(SheetPart::Restore, 1);
    // A new backup moves "One" down: the selection follows its ID.
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{3, "Three", "", kNow}, {2, "Two", "", kNow}, {1, "One", "", kNow}})));
    EXPECT_EQ(Restore().selected, 2);
    // An ID that is gone keeps the row.
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{5, "Five", "", kNow}, {4, "Four", "", kNow}, {3, "Three", "", kNow}})));
    // Row 2 now holds "Three", so the selection stands for another backup than the one the user
    // picked.
    EXPECT_EQ(Restore().selected, 2);
    // A status reply to RC_LIST only ends the wait.
    ASSERT_TRUE(Deliver(Status(RC_LIST, kRestoreTag, 1)));
    // Status 1 did not empty the list: the three lines from the last good reply stay.
    EXPECT_EQ(Restore().lines.size(), 3u);

    // The undo line and box.
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{88, "Backup for Undo", "", kNow}}, RC_GET_UNDO_REPLY)));
    // The undo line has one space before the time prefix, so its description starts at 23 + 1 =
    // 24.
    EXPECT_EQ(Restore().Text(IDC_UNDO_LINE).substr(kListPrefixChars + 1), "Backup for Undo");
    EXPECT_EQ(Restore().Text(IDC_UNDO_LINE)[0], ' ');
    EXPECT_TRUE(Restore().Enabled(IDC_UNDO_CHECK));
    EXPECT_FALSE(Restore().Enabled(IDC_UNDO));
    // The check box switches between the two actions: ticked, Undo is enabled and Restore
    // disabled, and the reverse when cleared. The two are never enabled together here.
    sheet.OnCheckClicked(SheetPart::Restore, IDC_UNDO_CHECK, true);
    EXPECT_TRUE(Restore().Enabled(IDC_UNDO));
    EXPECT_FALSE(Restore().Enabled(IDC_RESTORE));
    sheet.OnCheckClicked(SheetPart::Restore, IDC_UNDO_CHECK, false);
    EXPECT_TRUE(Restore().Enabled(IDC_RESTORE));
    // Ticked again so that the empty reply arrives while Undo is enabled. It must also clear the
    // tick, or Undo would stay available with nothing to undo.
    sheet.OnCheckClicked(SheetPart::Restore, IDC_UNDO_CHECK, true);
    ASSERT_TRUE(Deliver(List(kRestoreTag, {}, RC_GET_UNDO_REPLY)));
    EXPECT_EQ(Restore().Text(IDC_UNDO_LINE), "None available");
    EXPECT_FALSE(Restore().Checked(IDC_UNDO_CHECK));
    EXPECT_FALSE(Restore().Enabled(IDC_UNDO_CHECK));
    EXPECT_FALSE(Restore().Enabled(IDC_UNDO));
    // Unlike a failed RC_LIST, which passes without a message, a failed undo query is shown to the
    // user.
    ASSERT_TRUE(Deliver(Status(RC_GET_UNDO, kRestoreTag, 8)));
    EXPECT_EQ(LastBox(), "Error!  Undo Configuration not found due to error: 8");
}

TEST_F(Sheet, RestoreAndUndoRepliesByStatus) {
    Open();
    sheet.OnPageActivated(SheetPart::Restore);
    ASSERT_TRUE(Deliver(List(kRestoreTag, {{2, "Two", "", kNow}})));
    sheet.OnSelectLine(SheetPart::Restore, 0);
    owner.requests.clear();
    sheet.OnCommand(SheetPart::Restore, IDC_RESTORE);
    const Bytes sent = TakeOne();
    SMsgHeader h;
    SConfigRecord r;
    ASSERT_EQ(ReadRecordMessage(sent, h, r), 0);
    EXPECT_EQ(h, (SMsgHeader{RC_RESTORE, 1, 5, 0}));
    EXPECT_EQ(r.id, 2u);
    // The restore request names its backup by ID alone; the description is left empty.
    EXPECT_EQ(r.description, "");

    const Bytes list{'U', 1, 5, 0}, undo{'w', 1, 5, 0};
    struct Case {
        Bytes reply;
        std::string text;
        Icon icon;
        std::vector<Bytes> then;
    };
    // The last column is what the sheet asks for again. A restore that took effect, status 0 or
    // 34, may have changed both the undo backup and the list. Status 1 asks again for one of them,
    // and 38 or 9 for neither. The undo replies ask for the undo backup at most.
    const std::vector<Case> cases = {
        {Record(RC_RESTORE_REPLY, 5, 0), "Restore completed successfully", Icon::Information, {undo, list}},
        {Status(RC_RESTORE, 5, 1), "Error!  Restore not performed due to invalid message packet size.",
         Icon::Error, {list}},
        {Record(RC_RESTORE_REPLY, 5, 34), StringText(IDS_RESTORED_RESTART), Icon::Information, {undo, list}},
        {Status(RC_RESTORE, 5, 38), StringText(IDS_RESTORE_REBOOT_PENDING), Icon::Error, {}},
        {Status(RC_RESTORE, 5, 9), "Error!  Restore not performed due to error: 9", Icon::Error, {}},
        {Record(RC_UNDO_REPLY, 5, 0), "Undo completed successfully", Icon::Information, {undo}},
        {Status(RC_UNDO, 5, 1), "Error!  Undo not performed due to invalid message packet size.",
         Icon::Error, {undo}},
        {Record(RC_UNDO_REPLY, 5, 34), StringText(IDS_UNDONE_RESTART), Icon::Information, {undo}},
        {Status(RC_UNDO, 5, 38), StringText(IDS_UNDO_REBOOT_PENDING), Icon::Error, {}},
        {Status(RC_UNDO, 5, 9), "Error!  Undo not performed due to error: 9", Icon::Error, {}},
    };
    for (const Case& c : cases) {
        // No request is outstanding for these replies; the page acts on type and status alone.
        // Clearing here makes the comparison below cover just this reply's follow-up.
        owner.requests.clear();
        ASSERT_TRUE(Deliver(c.reply)) << c.text;
        EXPECT_EQ(LastBox(), c.text);
        EXPECT_EQ(view.boxes.back().icon, c.icon) << c.text;
        // Comparing the vectors checks the order too: after a restore the undo query goes before
        // the list, the reverse of the page's activation.
        EXPECT_EQ(owner.requests, c.then) << c.text;
    }
    // The table compares this text with StringText itself, which would pass for any wording, so
    // part of the wording is checked here.
    EXPECT_NE(StringText(IDS_RESTORED_RESTART).find("must be restarted"), std::string::npos);
}

// ---- the manage page ----

TEST_F(Sheet, ManagePageSettingsAndApply) {
    Open();
    sheet.OnPageActivated(SheetPart::Manage);
    ASSERT_EQ(owner.requests.size(), 2u);
    EXPECT_EQ(owner.requests[0], (Bytes{'U', 1, 6, 0}));
    // The query has no values to give but still carries the whole settings body, filled with
    // zeros. A bare header would not match.
    EXPECT_EQ(owner.requests[1], WriteAutoSaveMsg({{RC_GET_AUTOSAVE, 1, 6, 0}, 0, 0, 0, 0}));
    owner.requests.clear();
    // Before any settings reply Apply sends nothing.
    sheet.OnComboSelect(89);
    sheet.OnCommand(SheetPart::Manage, IDC_APPLY);
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_FALSE(Manage().Enabled(IDC_APPLY));
    // MaxConfigs 5 selects nothing.
    ASSERT_TRUE(Deliver(Settings(1, 3, 15, 5)));
    EXPECT_EQ(Manage().comboIndex, -1);
    sheet.OnCommand(SheetPart::Manage, IDC_APPLY);
    EXPECT_TRUE(owner.requests.empty());
    ASSERT_TRUE(Deliver(Settings(1, 3, 15, 10)));
    EXPECT_EQ(Manage().comboIndex, 0);
    EXPECT_TRUE(Manage().Enabled(IDC_APPLY));
    sheet.OnComboSelect(89);
    sheet.OnCommand(SheetPart::Manage, IDC_APPLY);
    // Index 89 gives 10 + 89 = 99. The values 1, 3 and 15 are returned as the agent last sent
    // them, because the message replaces all four settings at once.
    EXPECT_EQ(TakeOne(), WriteAutoSaveMsg({{RC_SET_AUTOSAVE, 1, 6, 0}, 1, 3, 15, 99}));
    EXPECT_TRUE(sheet.Busy());
    // A successful change ends the wait without a box; the user sees the sheet become usable
    // again.
    ASSERT_TRUE(Deliver(WriteAutoSaveMsg({{RC_SET_AUTOSAVE_REPLY, 6, 1, 0}, 1, 3, 15, 99})));
    EXPECT_FALSE(sheet.Busy());
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(Sheet, DeleteAndRenameKeepTheirBackupWhileTheListMoves) {
    Open();
    sheet.OnPageActivated(SheetPart::Manage);
    ASSERT_TRUE(Deliver(List(kManageTag, {{2, "Two", "", kNow}, {1, "One", "", kNow}})));
    owner.requests.clear();
    // Nothing selected: nothing happens.
    sheet.OnCommand(SheetPart::Manage, IDC_DELETE);
    sheet.OnCommand(SheetPart::Manage, IDC_RENAME);
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_FALSE(view.renameOpen);

    sheet.OnSelectLine(SheetPart::Manage, 1);
    sheet.OnCommand(SheetPart::Manage, IDC_RENAME);
    ASSERT_TRUE(view.renameOpen);
    // The dialog offers the description without its time prefix, since that is the part that is
    // sent.
    EXPECT_EQ(view.renameText, "One");
    // Identical text stays; empty text stays; another case sends.
    sheet.OnRenameOk("One");
    EXPECT_EQ(LastBox(), "No changes detected to Configuration Backup Description.");
    EXPECT_EQ(view.boxes.back().owner, SheetPart::RenameDialog);
    sheet.OnRenameOk("");
    EXPECT_EQ(LastBox(), "Error!  Configuration Backup Description is invalid.");
    EXPECT_TRUE(view.renameOpen);
    EXPECT_TRUE(owner.requests.empty());
    // A list that arrives meanwhile puts another backup at the dialog's row.
    ASSERT_TRUE(Deliver(List(kManageTag, {{3, "Three", "", kNow}, {2, "Two", "", kNow}, {1, "One", "", kNow}})));
    // The comparison with the old text respects case, so ONE counts as a change from One.
    sheet.OnRenameOk("ONE");
    EXPECT_FALSE(view.renameOpen);
    SMsgHeader h;
    SConfigRecord r;
    ASSERT_EQ(ReadRecordMessage(TakeOne(), h, r), 0);
    EXPECT_EQ(h, (SMsgHeader{RC_RENAME, 1, 6, 0}));
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.description, "ONE");

    // The delete question names the whole line and keeps its ID.
    sheet.OnSelectLine(SheetPart::Manage, 0);
    sheet.OnCommand(SheetPart::Manage, IDC_DELETE);
    EXPECT_EQ(LastBox(), "Are you sure you want to delete the '" + Manage().lines[0].text + "' configuration?");
    // Puts "Four" at row 0 while the question is still open. A delete that read the row after the
    // answer would remove ID 4.
    ASSERT_TRUE(Deliver(List(kManageTag, {{4, "Four", "", kNow}, {3, "Three", "", kNow}})));
    // The boxes are answered in the order they appeared: two messages from the rename dialog, then
    // the delete question. The third answer is the one that sends the request.
    view.Answer(true);  // the rename's boxes
    view.Answer(true);
    view.Answer(true);
    ASSERT_EQ(ReadRecordMessage(TakeOne(), h, r), 0);
    EXPECT_EQ(h.type, RC_DELETE);
    EXPECT_EQ(r.id, 3u);
}

TEST_F(Sheet, DeleteAndRenameRepliesByFamily) {
    // Statuses 32 and 33 have different texts for the two Windows families, so each pass builds
    // its own sheet and opens it with that family's hello instead of using the fixture's.
    for (const bool w9x : {true, false}) {
        RecordingView v;
        RecordingOwner o;
        // No clock is given, so the default applies; nothing checked here depends on the time.
        CPropSheet s(v, o);
        s.StartPoll();
        s.OnPollTick();
        // CheckReply returns an optional, so it is tested before the next line dereferences it.
        ASSERT_TRUE(CheckReply(Hello(!w9x, !w9x, w9x)));
        s.RouteReply(*CheckReply(Hello(!w9x, !w9x, w9x)));
        s.OnPollTick();
        s.OnPageActivated(SheetPart::Manage);
        struct Case {
            Bytes reply;
            std::string text;
        };
        // Status 33 comes in a full record message under the reply type and is still a failure, so
        // the page must look at the status and not at the message's form.
        const std::vector<Case> cases = {
            {Record(RC_DELETE_REPLY, 6, 0), "Delete completed successfully"},
            {Status(RC_DELETE, 6, 32), w9x ? StringText(233) : StringText(234)},
            {Status(RC_DELETE, 6, 1), "Error!  Delete not performed due to invalid message packet size."},
            {Status(RC_DELETE, 6, 9), "Error!  Delete not performed due to error: 9"},
            {Record(RC_RENAME_REPLY, 6, 0), "Rename completed successfully"},
            {Record(RC_RENAME_REPLY, 6, 33), w9x ? StringText(228) : StringText(229)},
            {Status(RC_RENAME, 6, 1), "Error!  Rename not performed due to invalid message packet size."},
            {Status(RC_RENAME, 6, 9), "Error!  Rename not performed due to error: 9"},
        };
        for (const Case& c : cases) {
            o.requests.clear();
            const auto reply = CheckReply(c.reply);
            ASSERT_TRUE(reply) << c.text;
            s.RouteReply(*reply);
            // ASSERT, because back() on an empty vector is undefined.
            ASSERT_FALSE(v.boxes.empty());
            EXPECT_EQ(v.boxes.back().text, c.text);
            // Byte 3 is the header's status, so the expected icon and follow-up are derived from
            // the reply itself.
            const bool ok = c.reply[3] == 0;
            EXPECT_EQ(v.boxes.back().icon, ok ? Icon::Information : Icon::Error);
            // A successful delete or rename asks for the list again, as the page's own lines are
            // not edited. A failure changed nothing and asks for nothing.
            const std::vector<Bytes> then = ok ? std::vector<Bytes>{{'U', 1, 6, 0}} : std::vector<Bytes>{};
            EXPECT_EQ(o.requests, then);
        }
    }
    // Two of the texts are spelled out, because the table takes both sides from StringText and
    // would not notice swapped or changed wording.
    EXPECT_EQ(StringText(233), "Error!  Deletion of Initial Configuration Backup is not allowed");
    EXPECT_EQ(StringText(229), "Error!  Administrator privilege required to rename Initial Configuration Backup");
}

TEST(ListLines, TheTimePrefixIsAlways23CharactersInAnyLocale) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The lines show local time, so the zone is fixed first; elsewhere the same second would print
    // another hour. Noon prints as 12 PM.
    EXPECT_EQ(BackupLine(1797508800, "Noon"), "12/17/26, 12:00:00 PM: Noon");
    // 43200 seconds earlier is midnight, which the 12-hour clock must print as 12 AM and not as
    // 00.
    EXPECT_EQ(BackupLine(1797465600, "Midnight"), "12/17/26, 12:00:00 AM: Midnight");
    // 1797469323 is midnight and 3723 seconds, that is 01:02:03. The padded zeros keep the prefix
    // at one width, which code that cuts the description off by position depends on.
    EXPECT_EQ(UndoLine(1797469323, "U"), " 12/17/26, 01:02:03 AM: U");
    std::setlocale(LC_ALL, "C.UTF-8");
    // With an empty description just the prefix is left: 8 characters of date, 2 for the comma and
    // space, 8 of time, 3 for " PM" and 2 for the colon and space make 23. The locale is changed
    // first because date formatting can depend on it.
    EXPECT_EQ(BackupLine(1797508800, "").size(), kListPrefixChars);
}

}  // namespace
}  // namespace recovery::console
