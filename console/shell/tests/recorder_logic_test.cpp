// The recorder bar's logic against a recording view and host: the transport commands, the
// requests they hand to the recorder, and the status messages 1100 to 1106.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/shell/recorder_logic.h"
#include "control_messages.h"
#include "platform/errors.h"

namespace {

using console::RecorderLogic;

// One command sent through LogHost::Recorder, kept in the order of sending.
struct RecorderCall {
    int command;
    std::intptr_t argument;
};

// Writes down what the logic shows and answers its questions from preset fields. Tests set the
// answers, call the logic, then read the fields; nothing here calls back into the logic.
class LogView final : public console::RecorderView {
  public:
    void EnableButton(int command, bool enabled) override { enabled_[command] = enabled; }
    void ShowStatusIcon(console::RecorderIcon icon) override { icon_ = icon; }
    void SetFileLabel(const std::string& text) override { fileLabel_ = text; }
    void SetRecordNumber(const std::string& text) override { number_ = text; }
    void SetCurrentTime(const std::string& text) override { time_ = text; }
    void SetTotal(const std::string& text) override { total_ = text; }
    void SetProgressRange(int maximum) override { maximum_ = maximum; }
    // Holds the position to the range and returns where it ended up, as a slider would. With a
    // range of 9, a position of 12 is stored and returned as 9, which tells the caller that it did
    // not fit.
    int SetProgressPosition(int position) override {
        position_ = std::min(position, maximum_);
        return position_;
    }
    void ShowMessage(const std::string& caption, const std::string& text,
                     std::uint32_t) override {
        messages_.push_back(caption + "|" + text);
    }
    console::ReplaceAnswer AskReplace(const std::string& text) override {
        questions_.push_back(text);
        return replace_;
    }
    // An unset chosen_ is a cancelled dialog. The word logged tells which kind of dialog was asked
    // for.
    std::optional<std::string> ChooseFile(bool save) override {
        dialogs_.push_back(save ? "save" : "open");
        return chosen_;
    }
    std::optional<std::string> AskDescription(const std::string& initial) override {
        descriptionShown_ = initial;
        return description_;
    }
    void SetBarVisible(bool visible) override { barVisible_ = visible; }
    // Counts the request without running it; a test calls OnPlay itself where the message loop
    // would.
    void PostPlay() override { ++playPosts_; }

    // Reading with operator[] adds an entry, so a button the logic has not reported yet reads as
    // disabled.
    std::map<int, bool> enabled_;
    console::RecorderIcon icon_ = console::RecorderIcon::None;
    std::string fileLabel_, number_, time_, total_;
    // 255 is the mark of a range not yet set: a test that still finds it knows that no loaded
    // message got through.
    int maximum_ = 255;
    int position_ = 0;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    console::ReplaceAnswer replace_ = console::ReplaceAnswer::Yes;
    std::vector<std::string> dialogs_;
    std::optional<std::string> chosen_;
    std::optional<std::string> description_;
    std::string descriptionShown_;
    // Unset means that the logic did not touch the bar, which is different from having hidden it.
    std::optional<bool> barVisible_;
    int playPosts_ = 0;
};

// Logs the requests of the logic and answers them at once: `done` runs before the call returns, so
// a test can check the outcome on its next line without an event loop.
class LogHost final : public console::RecorderHost {
  public:
    int StartMode() const override { return mode_; }
    int Role() const override { return role_; }
    int OemVariant() const override { return variant_; }
    std::uint32_t LocalLimit() const override { return localLimit_; }
    std::uint32_t RemoteLimit() const override { return 0; }
    std::string ServerDescription() const override { return serverDescription_; }
    std::string ServerOwner() const override { return serverOwner_; }
    void Recorder(int command, std::intptr_t argument, bool,
                  std::function<void(int)> done) override {
        // Logged before `done` runs, so a command sent from inside the callback lands behind this
        // one and calls_ keeps the true order.
        calls_.push_back({command, argument});
        int answer = 0;
        // A query is answered by its argument. A number that no test has set gives 0, since
        // operator[] creates it so.
        if (command == RecorderLogic::kQuery) answer = queries_[static_cast<int>(argument)];
        if (done) done(answer);
    }
    void Record(console::RecorderJob job, std::function<void(int)> done) override {
        records_.push_back(std::move(job));
        if (done) done(0);
    }
    void Play(console::RecorderJob job, bool exportFlag, std::function<void(int)> done) override {
        plays_.push_back(std::move(job));
        // Kept in step with plays_: exports_[i] is the flag of plays_[i].
        exports_.push_back(exportFlag);
        if (done) done(0);
    }
    bool RemoteControlRunning() const override { return remoteControl_; }
    void StopViewing() override { ++stopViewing_; }
    void PrepareReplay() override { ++prepared_; }
    void ShowMainWindow() override { frameShown_ = true; }
    void HideMainWindow() override { frameShown_ = false; }
    void BringToFront() override { ++fronted_; }
    // True means that this call did the muting, and false that the speaker was muted before. The
    // logic needs the difference to know whether the mute is its own to undo.
    bool MuteSpeaker() override {
        if (muted_) return false;
        muted_ = true;
        ++muteCommands_;
        return true;
    }
    void UnmuteSpeaker() override {
        muted_ = false;
        ++muteCommands_;
    }

    // Looks through the whole history, so it stays true after the first stop. To catch one further
    // stop, compare the size of calls_ or look at its last entry.
    bool Stopped() const {
        for (const auto& call : calls_)
            if (call.command == RecorderLogic::kStop) return true;
        return false;
    }

    int mode_ = 1;
    int role_ = 1;
    int variant_ = 1;
    std::uint32_t localLimit_ = 0;
    std::string serverDescription_, serverOwner_;
    std::map<int, int> queries_;
    std::vector<RecorderCall> calls_;
    std::vector<console::RecorderJob> records_;
    std::vector<console::RecorderJob> plays_;
    std::vector<bool> exports_;
    bool remoteControl_ = false;
    int stopViewing_ = 0;
    int prepared_ = 0;
    std::optional<bool> frameShown_;
    int fronted_ = 0;
    bool muted_ = false;
    int muteCommands_ = 0;
};

// Default choices under variant 1. Tests build on what this gives: recording to a local file, with
// playback that stops at its end.
console::RecorderPreferences DefaultPreferences() {
    return console::RecorderPreferences::From(console::RecorderChoices{}, 1);
}

// A logic wired to its own view and host, ready to take commands. The logic is declared last and
// so destroyed first, while the view and host it was given still exist.
struct RecorderRig {
    explicit RecorderRig(int mode = 1, int role = 1) {
        // Mode and role are set before the logic is created, because its first button states
        // depend on them. That is why the logic sits in an optional and is emplaced here.
        host.mode_ = mode;
        host.role_ = role;
        logic.emplace(view, host, DefaultPreferences());
        // Without control the commands do nothing, so it is given up front; a test of that state
        // takes it away again.
        logic->SetControlled(true);
    }
    LogView view;
    LogHost host;
    std::optional<RecorderLogic> logic;
};

// Creates the folder but not the file, so the path returned names a file that exists only if a
// test wrote it.
std::filesystem::path RecorderScratch(const char* name) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("recorder_logic_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
}

// Parts of a second are dropped, not rounded: 999 ms is still "00:00". The hours appear from
// 3600000 ms on and do not wrap at a day, so 360000000 ms gives "100:00:00".
TEST(RecorderTime, TextsByLength) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00:00"},         {999, "00:00"},          {59999, "00:59"},
        {60000, "01:00"},     {3599999, "59:59"},      {3600000, "01:00:00"},
        {86399000, "23:59:59"}, {360000000, "100:00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(console::RecorderTimeText(ms), text) << ms;
}

TEST(RecorderPreferencesTest, SetsFromChoicesAndBack) {
    console::RecorderChoices choices;
    choices.recordKeyboardChat = false;
    choices.recordScreenSharing = true;
    choices.recordVideo = false;
    choices.playbackLoop = true;
    auto preferences = console::RecorderPreferences::From(choices, 1);
    EXPECT_FALSE(preferences.recordSet[1]);
    // One choice fills two slots: screen sharing turns on both 3 and 4 for recording. For
    // playback, 3 is on and 4 stays off.
    EXPECT_TRUE(preferences.recordSet[3]);
    EXPECT_TRUE(preferences.recordSet[4]);
    EXPECT_FALSE(preferences.recordSet[10]);
    EXPECT_TRUE(preferences.playbackSet[3]);
    EXPECT_FALSE(preferences.playbackSet[4]);
    EXPECT_TRUE(preferences.loop);
    EXPECT_TRUE(preferences.localFile);
    // The OEM variant 4 records on the server.
    EXPECT_FALSE(console::RecorderPreferences::From(choices, 4).localFile);

    // Both values are flipped after From, so the checks on `back` show that StoreInto reads the
    // present state and not the choices it came from.
    preferences.recordSet[10] = true;
    preferences.localFile = false;
    console::RecorderChoices back;
    preferences.StoreInto(back);
    EXPECT_TRUE(back.recordVideo);
    EXPECT_FALSE(back.saveLocal);
    EXPECT_FALSE(back.recordKeyboardChat);
    EXPECT_TRUE(back.playbackLoop);
}

TEST(RecorderLogicTest, StartStatesByMode) {
    // The start states are there as soon as the rig is built; no command has run yet.
    RecorderRig host(1, 1);
    EXPECT_TRUE(host.view.enabled_[console::kRecorderPlay]);
    EXPECT_TRUE(host.view.enabled_[console::kRecorderRecord]);
    for (int command : {console::kRecorderStop, console::kRecorderPause,
                        console::kRecorderFastForward, console::kRecorderRewind})
        EXPECT_FALSE(host.view.enabled_[command]) << command;
    RecorderRig hidden(6, 6);
    EXPECT_FALSE(hidden.view.enabled_[console::kRecorderRecord]);
}

TEST(RecorderLogicTest, WithoutControlNothingRuns) {
    RecorderRig rig;
    rig.logic->SetControlled(false);
    // With a file ready to be chosen, the lack of control is the one thing left to stop Play.
    rig.view.chosen_ = "/tmp/x.qrec";
    rig.logic->OnPlay();
    rig.logic->OnRecord();
    rig.logic->OnStatus(*consoletest::Values(1100, 5, 0, 0, 1000));
    EXPECT_TRUE(rig.host.calls_.empty());
    EXPECT_TRUE(rig.host.plays_.empty());
    EXPECT_EQ(rig.view.maximum_, 255);
}

TEST(RecorderLogicTest, RecordLocalFileAsksBeforeReplacing) {
    const auto existing = RecorderScratch("existing.qrec");
    // The temporary stream closes at the end of the statement, so the file exists before the logic
    // looks for it.
    std::ofstream(existing) << "x";
    const auto chosen = RecorderScratch("chosen.qrec");

    // Cancel ends the command.
    RecorderRig rig;
    rig.view.chosen_ = existing.string();
    rig.logic->OnOpen();
    ASSERT_EQ(rig.logic->LocalFile(), existing.string());
    // The label drops the folder and the extension; the question further down names the file with
    // its extension.
    EXPECT_EQ(rig.view.fileLabel_, "existing");
    rig.view.replace_ = console::ReplaceAnswer::Cancel;
    rig.logic->OnRecord();
    ASSERT_EQ(rig.view.questions_.size(), 1u);
    EXPECT_EQ(rig.view.questions_[0], "existing.qrec already exists.\nDo you want to replace it?");
    EXPECT_TRUE(rig.host.records_.empty());
    EXPECT_EQ(rig.logic->LocalFile(), existing.string());

    // No forgets the name and asks for another.
    rig.view.replace_ = console::ReplaceAnswer::No;
    // No file exists under this second name, so the recording starts without another question.
    rig.view.chosen_ = chosen.string();
    rig.logic->OnRecord();
    ASSERT_EQ(rig.host.records_.size(), 1u);
    console::RecorderJob& job = rig.host.records_[0];
    EXPECT_EQ(job.path, chosen.string());
    EXPECT_EQ(rig.view.dialogs_.back(), "save");
    const _RECORD_PLAYBACK& request = job.Bound();
    EXPECT_EQ(request.localFile, 1);
    EXPECT_EQ(request.share, 1);
    // Owner and access list belong to recordings on the server; a local one leaves both null.
    EXPECT_EQ(request.owner, nullptr);
    EXPECT_EQ(request.accessList, nullptr);
    // The default choices select these five slots.
    for (int slot : {1, 2, 3, 4, 10}) EXPECT_EQ(request.selected[slot], 1) << slot;
    EXPECT_EQ(request.selected[0], 0);
    EXPECT_EQ(request.notices[10], 1);

    // Recording: Pause and Stop, nothing else.
    EXPECT_EQ(rig.view.icon_, console::RecorderIcon::Record);
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderPause]);
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderStop]);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderPlay]);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderRecord]);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderFastForward]);

    // Pause lets Record resume; an armed recorder resumes with play.
    rig.logic->OnPause();
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderRecord]);
    EXPECT_EQ(rig.view.icon_, console::RecorderIcon::Pause);
    // Query 0 answering 1 is the armed recorder. Record then sends a play command to go on, and
    // the number of record jobs stays at 1 instead of a second recording being started.
    rig.host.queries_[0] = 1;
    rig.logic->OnRecord();
    EXPECT_EQ(rig.host.records_.size(), 1u);
    EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kPlay);

    rig.logic->OnStop();
    EXPECT_TRUE(rig.host.Stopped());
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderPlay]);
    EXPECT_EQ(rig.view.icon_, console::RecorderIcon::None);
    // Removes the scratch folder with both files; RecorderScratch creates it again for a later
    // test.
    std::filesystem::remove_all(existing.parent_path());
}

// With localFile off, Record asks for a description instead of a file name, and the answer becomes
// both the title and the label.
TEST(RecorderLogicTest, ServerRecordingTakesDescriptionAndAccessList) {
    struct Case {
        int variant;
        bool limit;
        const char* list;
        const char* expectedList;  // nullptr: none
        const char* owner;
    };
    // The first three rows tell an empty list from none: with the limit on, a blank list becomes
    // "", while the limit off gives null even though names are present. Variant 4 sends "" with
    // the limit off, ignores the names, and adds the owner.
    const Case cases[] = {
        {1, true, "  ann@x.org; bob@y.org  ", "ann@x.org; bob@y.org", nullptr},
        {1, true, "   ", "", nullptr},
        {1, false, "ann@x.org", nullptr, nullptr},
        {4, false, "ann@x.org", "", "OwnerNameTooLong"},
    };
    for (const Case& c : cases) {
        RecorderRig rig;
        rig.host.variant_ = c.variant;
        rig.host.serverDescription_ = "Weekly";
        rig.host.serverOwner_ = c.owner ? c.owner : "";
        rig.logic->Preferences().localFile = false;
        // Slot 4 is turned off here but must still come out equal to slot 3: the request takes it
        // from there and not from the preference.
        rig.logic->Preferences().recordSet[4] = false;
        rig.logic->Preferences().limitAccess = c.limit;
        rig.logic->Preferences().accessList = c.list;
        rig.view.description_ = "Team call";
        rig.logic->OnRecord();
        ASSERT_EQ(rig.host.records_.size(), 1u);
        const _RECORD_PLAYBACK& request = rig.host.records_[0].Bound();
        EXPECT_EQ(request.localFile, 0);
        EXPECT_EQ(request.selected[4], request.selected[3]);
        EXPECT_STREQ(request.title, "Team call");
        EXPECT_EQ(rig.view.fileLabel_, "Team call");
        if (c.expectedList) {
            ASSERT_NE(request.accessList, nullptr);
            EXPECT_STREQ(request.accessList, c.expectedList);
        } else {
            EXPECT_EQ(request.accessList, nullptr);
        }
        if (c.variant == 4) {
            // Variant 4 offers the server's own description as the text to start from; what the
            // user answers still decides the title.
            EXPECT_EQ(rig.view.descriptionShown_, "Weekly");
            EXPECT_STREQ(request.owner, "OwnerNameT");  // ten characters
        } else {
            EXPECT_EQ(request.owner, nullptr);
        }
    }
    // The dialog cancelled: nothing recorded.
    RecorderRig rig;
    // description_ is unset in a new rig, which is the cancelled dialog. Record must stay enabled
    // for another try.
    rig.logic->Preferences().localFile = false;
    rig.logic->OnRecord();
    EXPECT_TRUE(rig.host.records_.empty());
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderRecord]);
}

TEST(RecorderLogicTest, PlayTakesTheChosenFileAndTheShareRule) {
    RecorderRig rig;
    rig.view.chosen_ = "/home/ann/Calls/Weekly.qrec";
    rig.logic->OnPlay();
    ASSERT_EQ(rig.host.plays_.size(), 1u);
    // The host is told once to get ready for the replay.
    EXPECT_EQ(rig.host.prepared_, 1);
    const _RECORD_PLAYBACK& request = rig.host.plays_[0].Bound();
    EXPECT_STREQ(request.path, "/home/ann/Calls/Weekly.qrec");
    EXPECT_EQ(request.localFile, 1);
    EXPECT_EQ(request.share, 1);
    // The same pair as in playbackSet: slot 3 is played and slot 4 is not.
    EXPECT_EQ(request.selected[3], 1);
    EXPECT_EQ(request.selected[4], 0);
    EXPECT_FALSE(rig.host.exports_[0]);
    EXPECT_EQ(rig.view.icon_, console::RecorderIcon::Play);
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderRewind]);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderRecord]);

    // Rewind acts as Stop.
    rig.logic->OnRewind();
    EXPECT_TRUE(rig.host.Stopped());
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderRewind]);

    // A conference user replays without sending on; Play with no file chosen does nothing.
    RecorderRig user(0, 0);
    // chosen_ is still unset, so the dialog counts as cancelled and no job is made. The same call
    // below, with a file, gives one with share 0, where the rig with mode 1 and role 1 gave 1.
    user.logic->OnPlay();
    EXPECT_TRUE(user.host.plays_.empty());
    user.view.chosen_ = "/tmp/a.qrec";
    user.logic->OnPlay();
    ASSERT_EQ(user.host.plays_.size(), 1u);
    EXPECT_EQ(user.host.plays_[0].request.share, 0);

    // A paused playback goes on where it stood.
    rig.host.queries_[2] = 1;
    rig.logic->OnPlay();
    EXPECT_EQ(rig.host.plays_.size(), 1u);
    EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kPlay);
    EXPECT_EQ(rig.host.calls_.back().argument, -1);
}

TEST(RecorderLogicTest, SupportHostStopsViewingBeforePlaying) {
    RecorderRig rig(3, 3);
    // Asked at the time of playing: the first Play finds remote control running and stops the
    // viewing, the second does not, so the count stays at 1.
    rig.host.remoteControl_ = true;
    rig.view.chosen_ = "/tmp/b.qrec";
    rig.logic->OnPlay();
    EXPECT_EQ(rig.host.stopViewing_, 1);
    rig.host.remoteControl_ = false;
    rig.logic->OnStop();
    rig.logic->OnPlay();
    EXPECT_EQ(rig.host.stopViewing_, 1);
}

TEST(RecorderLogicTest, StartWithPathKeepsItsCase) {
    RecorderRig rig(7, 7);
    rig.logic->StartWithPath("/home/Ann/Rec/Call.qrec");
    // The path is stored and Play is posted, not run, so the test calls OnPlay itself.
    EXPECT_EQ(rig.view.playPosts_, 1);
    // The label is the full path in its own case, unlike after Open, where it is the bare name.
    // The upper case seen in the bar is not made by the logic.
    EXPECT_EQ(rig.view.fileLabel_, "/home/Ann/Rec/Call.qrec");
    rig.logic->OnPlay();
    ASSERT_EQ(rig.host.plays_.size(), 1u);
    EXPECT_EQ(rig.host.plays_[0].path, "/home/Ann/Rec/Call.qrec");
    EXPECT_TRUE(rig.view.dialogs_.empty());
}

TEST(RecorderLogicTest, LoadedAndProgressMessages) {
    RecorderRig rig;
    // For 1100 the first value is the number of records and the last the length in ms. Records
    // count from 0, so 120 of them give a range that ends at 119.
    rig.logic->OnStatus(*consoletest::Values(1100, 120, 0, 0, 3600000));
    EXPECT_EQ(rig.view.maximum_, 119);
    EXPECT_EQ(rig.view.total_, "01:00:00");
    rig.logic->OnStatus(*consoletest::Values(1100, 0, 0, 0, 0));
    EXPECT_EQ(rig.view.maximum_, 0);  // not 0 to -1

    rig.logic->OnStatus(*consoletest::Values(1100, 10, 0, 0, 1000));
    // For 1101 the second value is the record and the third the time: record 7 at 59999 ms reads
    // "#7" and "00:59".
    rig.logic->OnStatus(*consoletest::Values(1101, 10, 7, 59999, 1000));
    EXPECT_EQ(rig.view.number_, "#7");
    EXPECT_EQ(rig.view.time_, "00:59");
    EXPECT_EQ(rig.view.position_, 7);
    EXPECT_EQ(rig.view.maximum_, 9);
    // Past the range: it doubles.
    rig.logic->OnStatus(*consoletest::Values(1101, 10, 12, 3600000, 1000));
    // Ten records gave a range of 9, and the view would hold 12 down to that. The range is
    // therefore set to twice the position, 24, and the position then stands at 12.
    EXPECT_EQ(rig.view.maximum_, 24);
    EXPECT_EQ(rig.view.position_, 12);
    EXPECT_EQ(rig.view.time_, "01:00:00");
    // Not recording: value 3 is no size.
    EXPECT_EQ(rig.view.total_, "00:01");
}

TEST(RecorderLogicTest, LocalLimitComparesInSixtyFourBits) {
    struct Case {
        std::uint32_t limit;
        std::uint64_t bytes;
        bool stops;
    };
    // The limit is in units of 1048576 bytes and stopping takes one byte more than that, so
    // 1048576 passes under limit 1 and 1048577 does not. 4097 units are 4296015872 bytes; cut to
    // 32 bits that would be 1048576, and the third row would stop wrongly. A limit of 0 means
    // none, even at 2 to the power 40.
    const Case cases[] = {
        {1, 1048576, false}, {1, 1048577, true}, {4097, 1048577, false},
        {4097, 4097ull * 1048576 + 1, true}, {0, 1ull << 40, false},
    };
    for (const Case& c : cases) {
        RecorderRig rig;
        rig.host.localLimit_ = c.limit;
        rig.view.chosen_ = RecorderScratch("limit.qrec").string();
        rig.logic->OnRecord();
        // The size check applies to recording, so the test goes no further unless the recording
        // has started.
        ASSERT_TRUE(rig.logic->Recording());
        // While recording, the last value of 1101 is the size in bytes and not a length in ms.
        rig.logic->OnStatus(*consoletest::Values(1101, 3, 3, 100, c.bytes));
        EXPECT_EQ(rig.host.Stopped(), c.stops) << c.limit << " " << c.bytes;
        if (c.stops) {
            ASSERT_EQ(rig.view.messages_.size(), 1u);
            EXPECT_EQ(rig.view.messages_[0], "Halvern Roraruzodaduz|Recording limit exceeded.");
            EXPECT_FALSE(rig.logic->Recording());
        } else {
            // Whole kilobytes, rounded down: 1048577 bytes still read "1024 KB".
            EXPECT_EQ(rig.view.total_, std::to_string(c.bytes / 1024) + " KB");
        }
    }
}

TEST(RecorderLogicTest, EndOfPlaybackLoopsOrStops) {
    RecorderRig loop;
    loop.logic->Preferences().loop = true;
    loop.logic->OnStatus(*consoletest::Values(1102, 5, 5, 100, 100));
    ASSERT_FALSE(loop.host.calls_.empty());
    EXPECT_EQ(loop.host.calls_.back().command, RecorderLogic::kPlay);
    // Argument 0 starts again from the first record, and the last command is this play and not a
    // stop.
    EXPECT_EQ(loop.host.calls_.back().argument, 0);

    RecorderRig once;
    once.view.chosen_ = "/tmp/c.qrec";
    once.logic->OnPlay();
    once.logic->OnStatus(*consoletest::Values(1102, 5, 5, 100, 100));
    EXPECT_TRUE(once.host.Stopped());
    EXPECT_TRUE(once.view.enabled_[console::kRecorderPlay]);
    EXPECT_FALSE(once.view.enabled_[console::kRecorderPause]);
    // Mode 1 with role 1 leaves the bar as it was: the view was not told to show or hide it.
    EXPECT_FALSE(once.view.barVisible_.has_value());

    // The hidden recording client hides the bar and the frame; a conference user the bar.
    RecorderRig hidden(6, 6);
    hidden.host.frameShown_ = true;
    hidden.logic->OnStatus(*consoletest::Values(1102, 5, 5, 100, 100));
    // An unset optional is not equal to false, so this passes only if the logic really hid the
    // bar.
    EXPECT_EQ(hidden.view.barVisible_, false);
    EXPECT_EQ(hidden.host.frameShown_, false);
    RecorderRig user(0, 0);
    user.logic->OnStatus(*consoletest::Values(1102, 5, 5, 100, 100));
    EXPECT_EQ(user.view.barVisible_, false);
}

TEST(RecorderLogicTest, ErrorAndResetMessages) {
    RecorderRig rig;
    rig.view.chosen_ = "/tmp/gone.qrec";
    rig.logic->OnPlay();
    rig.logic->OnStatus(*consoletest::Values(1103, 0, 0, 2, 0, 2));
    ASSERT_EQ(rig.view.messages_.size(), 1u);
    EXPECT_EQ(rig.view.messages_[0], "Error|Recorder error.\n Error 2: " + platform::ErrorText(2));
    // After error 2 the name is dropped, so the next Play opens the dialog and picks up the new
    // chosen_.
    EXPECT_TRUE(rig.logic->LocalFile().empty());
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderPlay]);

    // A damaged file keeps its name.
    rig.view.chosen_ = "/tmp/cut.qrec";
    rig.logic->OnPlay();
    rig.logic->OnStatus(*consoletest::Values(1103, 0, 0, 11, 0, 11));
    EXPECT_EQ(rig.view.messages_[1],
              "Error|Recorder error.\n Error 11: " + platform::ErrorText(11));
    EXPECT_EQ(rig.logic->LocalFile(), "/tmp/cut.qrec");

    // Reset: the labels go back and the Stop command runs once (it is enabled while playing).
    rig.logic->OnPlay();
    // Counted after OnPlay, whose own queries are in the log too, so the comparison below sees
    // just what the reset message causes.
    const std::size_t before = rig.host.calls_.size();
    // A value that reset has to overwrite; otherwise "#0" could not be told from a label left
    // alone.
    rig.view.number_ = "#9";
    rig.logic->OnStatus(*consoletest::Values(1104, 0, 0, 0, 0));
    EXPECT_EQ(rig.view.time_, "00:00");
    EXPECT_EQ(rig.view.number_, "#0");
    EXPECT_EQ(rig.view.position_, 0);
    ASSERT_EQ(rig.host.calls_.size(), before + 1);
    EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kStop);
    // The stop's own 1104 finds Stop disabled: no second stop.
    rig.logic->OnStatus(*consoletest::Values(1104, 0, 0, 0, 0));
    EXPECT_EQ(rig.host.calls_.size(), before + 1);
}

TEST(RecorderLogicTest, FileNameAndPlayRequests) {
    RecorderRig rig;
    // 1105 carries the recorder's file name, which is kept as the request path; 1106 below brings
    // a path and a title.
    rig.logic->OnStatus(*consoletest::Strings(1105, 13, {"srv-rec-17"}));
    EXPECT_EQ(rig.logic->RequestPath(), "srv-rec-17");

    // A play request with a path: server playback, title in the label, Play posted.
    rig.logic->OnStatus(*consoletest::Strings(1106, 13, {"rec\\0042", "Weekly \xe9t\xe9"}));
    EXPECT_EQ(rig.view.barVisible_, true);
    EXPECT_FALSE(rig.logic->Preferences().localFile);
    // The title arrives in Windows-1252, where e acute is the single byte E9, and reaches the view
    // as UTF-8, C3 A9.
    EXPECT_EQ(rig.view.fileLabel_, "Weekly \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(rig.view.playPosts_, 1);
    EXPECT_EQ(rig.host.fronted_, 1);
    // The posted Play runs even though the button is disabled (the request is pending).
    rig.view.enabled_.clear();
    rig.logic->SetEnabled(console::kRecorderPlay, false);
    rig.logic->OnPlay();
    ASSERT_EQ(rig.host.plays_.size(), 1u);
    // The path comes from the request and no dialog is needed; the backslash is passed on
    // unchanged.
    EXPECT_EQ(rig.host.plays_[0].path, "rec\\0042");
    EXPECT_EQ(rig.host.plays_[0].request.localFile, 0);

    // Without a path the names are cleared.
    rig.logic->OnStatus(*consoletest::Strings(1106, 13, {"", ""}));
    EXPECT_TRUE(rig.logic->RequestPath().empty());
    EXPECT_EQ(rig.view.time_, "00:00");

    // Refused to a support user and to a conference attendee.
    for (auto [mode, role] : {std::pair{2, 2}, std::pair{0, 0}, std::pair{1, 0}}) {
        RecorderRig refused(mode, role);
        refused.logic->OnStatus(*consoletest::Strings(1106, 13, {"x", "y"}));
        ASSERT_EQ(refused.view.messages_.size(), 1u);
        EXPECT_EQ(refused.view.messages_[0],
                  "Halvern Roraruzodaduz Player|Please exit the session before playing "
                  "recordings.");
        EXPECT_EQ(refused.view.playPosts_, 0);
    }
    // The hidden recording client shows its frame first.
    RecorderRig hidden(6, 6);
    hidden.logic->OnStatus(*consoletest::Strings(1106, 13, {"x", "y"}));
    EXPECT_EQ(hidden.host.frameShown_, true);
    EXPECT_EQ(hidden.view.playPosts_, 1);
}

// The mute is taken at the press and given back at the release, with the steps in between leaving
// it alone, so the host sees exactly two mute commands.
TEST(RecorderLogicTest, HoldButtonStepsAndMutesOnce) {
    RecorderRig rig;
    rig.view.chosen_ = "/tmp/d.qrec";
    rig.logic->OnPlay();
    // Three records make 2 the last one, which is where the stepping below has to end.
    rig.logic->OnStatus(*consoletest::Values(1100, 3, 0, 0, 100));
    rig.logic->OnPause();
    rig.logic->OnHoldPressed();
    EXPECT_TRUE(rig.host.muted_);
    EXPECT_EQ(rig.host.muteCommands_, 1);
    EXPECT_EQ(rig.view.icon_, console::RecorderIcon::FastForward);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderPause]);
    // Ticks: one record each, then the stop at the last.
    for (int position : {0, 1}) {
        // Query 3 is the present record. A step sends a pause at the following one, so 0 leads to
        // 1 and 1 to 2; pausing at a record is how the recorder is moved there.
        rig.host.queries_[3] = position;
        rig.logic->OnStepForward();
        EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kPause);
        EXPECT_EQ(rig.host.calls_.back().argument, position + 1);
    }
    // At record 2 there is none to follow, so the same call stops the playback and unloads it.
    rig.host.queries_[3] = 2;
    rig.logic->OnStepForward();
    EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kStop);
    EXPECT_FALSE(rig.logic->Loaded());
    // The release comes after the stop has unloaded the recording and must still undo the mute.
    rig.logic->OnHoldReleased();
    EXPECT_FALSE(rig.host.muted_);
    EXPECT_EQ(rig.host.muteCommands_, 2);
    EXPECT_FALSE(rig.logic->SpeakerMuted());

    // Speaker muted already: the hold leaves it alone.
    RecorderRig muted;
    // Muted before the press, so MuteSpeaker returns false and the logic does not take the mute as
    // its own. Undoing it at the release would switch on a speaker that the user had turned off.
    muted.host.muted_ = true;
    muted.view.chosen_ = "/tmp/e.qrec";
    muted.logic->OnPlay();
    muted.logic->OnHoldPressed();
    muted.logic->OnHoldReleased();
    EXPECT_TRUE(muted.host.muted_);
    EXPECT_EQ(muted.host.muteCommands_, 0);
}

TEST(RecorderLogicTest, PositioningAndExport) {
    RecorderRig rig;
    rig.view.chosen_ = "/tmp/f.qrec";
    rig.logic->OnPlay();
    rig.logic->OnStatus(*consoletest::Values(1100, 50, 0, 0, 100));
    // Moving to a record is a pause at that record, and the buttons follow: Play can go on from
    // there and Pause has nothing left to do.
    rig.logic->OnPosition(20);
    EXPECT_EQ(rig.host.calls_.back().command, RecorderLogic::kPause);
    EXPECT_EQ(rig.host.calls_.back().argument, 20);
    EXPECT_TRUE(rig.view.enabled_[console::kRecorderPlay]);
    EXPECT_FALSE(rig.view.enabled_[console::kRecorderPause]);

    rig.logic->OnExport();
    // Export goes the same way as Play, as a second job on the same file, and differs by its flag.
    ASSERT_EQ(rig.host.plays_.size(), 2u);
    EXPECT_TRUE(rig.host.exports_[1]);
    EXPECT_EQ(rig.host.plays_[1].request.localFile, 1);
    EXPECT_STREQ(rig.host.plays_[1].Bound().path, "/tmp/f.qrec");

    // Export without a file and a cancelled dialog does nothing.
    RecorderRig none;
    none.logic->OnExport();
    EXPECT_TRUE(none.host.plays_.empty());
    // With no file yet, Export asks with the open dialog, because it reads an existing recording.
    EXPECT_EQ(none.view.dialogs_, std::vector<std::string>{"open"});
}

}  // namespace
