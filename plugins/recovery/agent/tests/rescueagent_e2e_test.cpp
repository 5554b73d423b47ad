// The recovery agent end to end, between two processes through the loopback server over real
// sockets. The test process is the support host: its slot 9 is a recording callback, it starts
// slot 9 on the user's PC and sends each request as slot-9 data, as the host's console would.
// The user is tandelo_rescue_user, a support user in a process of its own whose slot 9 is the
// real librescueagent.so, started after the user's consent. Each test has its own data folder,
// registry root, C: root and clock file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "platform/registry.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"
#include "tests/support/peer_process.h"

namespace {

using namespace std::chrono_literals;
using namespace recovery::protocol;
namespace fs = std::filesystem;

constexpr int kSlot = netsession::kSlotRecovery;
constexpr std::uint8_t kFrom = kSheetTag;  // the requests come from the console's sheet
constexpr auto kAnswerBound = 90s;
// 2026-12-17 12:00 UTC, a Thursday.
constexpr std::int64_t kStartTime = 1797508800;

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Noise(std::size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(gen());
    return s;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The host's slot 9: every slot-9 message with its sender's connection.
class Answers {
  public:
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Answers*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        // Another attendee's slot-9 data reaches the host too; only the agents' answers count.
        if (m->messageId == netsession::kMsgSlotData && m->senderConnection != self->ignored.load()) {
            std::lock_guard lock(self->mutex_);
            self->seen_.push_back(Bytes(m->body, m->body + m->length));
            self->changed_.notify_all();
        }
        xFree(m);
    }
    // The next message after the ones already taken; empty after the bound.
    Bytes Next(std::chrono::milliseconds bound = kAnswerBound) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, bound, [&] { return seen_.size() > taken_; })) return {};
        return seen_[taken_++];
    }
    // True when nothing more comes within the time.
    bool Quiet(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, time, [&] { return seen_.size() > taken_; });
    }

    std::atomic<std::uint32_t> ignored{0};

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> seen_;
    std::size_t taken_ = 0;
};

Bytes Request(std::uint8_t type) { return {type, kAgentTag, kFrom, 0}; }
Bytes RecordRequest(std::uint8_t type, std::uint32_t id, const std::string& description = "") {
    return WriteRecordMessage({type, kAgentTag, kFrom, 0}, {id, description, "", 0});
}
Bytes Status(std::uint8_t type, int status) {
    return {type, kFrom, kAgentTag, static_cast<std::uint8_t>(status)};
}

struct Record {
    SMsgHeader header;
    SConfigRecord record;
};
std::optional<Record> AsRecord(const Bytes& answer) {
    Record r;
    if (ReadRecordMessage(answer, r.header, r.record) != 0) return std::nullopt;
    return r;
}
std::vector<SConfigRecord> AsList(const Bytes& answer) {
    SMsgHeader header;
    std::vector<SConfigRecord> records;
    EXPECT_EQ(ReadListMessage(answer, header, records), 0);
    return records;
}

class RescueAgentEndToEnd : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        home = registry / "pc";
        c = home / "c";
        data = c / "data";
        install = c / "opt" / "tandelo";
        clockFile = home / "clock";
        fs::create_directories(install);
        fs::create_directories(data);
        SetClock(kStartTime);
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", c.c_str(), 1);
        host.hooks[kSlot] = {};
        host.hooks[kSlot].kind = netsession::kHookCallback;
        host.hooks[kSlot].target = reinterpret_cast<void*>(&Answers::Callback);
        host.hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&answers);
    }
    void TearDown() override {
        users.clear();
        third.Leave();
        host.Leave();
        SessionTest::TearDown();
        ::unsetenv("TANDELO_FILEXFER_ROOT");
    }

    void SetClock(std::int64_t seconds) {
        const fs::path next = clockFile.string() + ".new";
        WriteFile(next, std::to_string(seconds));
        fs::rename(next, clockFile);
    }

    fs::path Recovery(const std::string& relative = "") const {
        const fs::path folder = data / "tandelo" / "RECOVERY";
        return relative.empty() ? folder : folder / relative;
    }
    platform::IniFile Settings() const { return platform::IniFile(Recovery("duvidu.ini")); }

    // The host joins once; each user is a process of its own with the same PC (data folder,
    // registry, C: root).
    void JoinHost() {
        ASSERT_EQ(host.Join(port, session, "hal", SESSION_SUPPORT_HOST), 0);
    }
    testsupport::PeerProcess& StartUser(const std::string& name, const std::string& folder) {
        std::map<std::string, std::string> env = {
            {"TANDELO_TEST", "1"},
            {"XDG_DATA_HOME", data.string()},
            {"TANDELO_REGISTRY_ROOT", registry.string()},
            {"TANDELO_FILEXFER_ROOT", c.string()},
            {"TANDELO_RECOVERY_ACCOUNT", "ann"},
            {"TANDELO_RECOVERY_CLOCK_FILE", clockFile.string()},
            {netsession::kPluginFolderVariable, TANDELO_RESCUEAGENT_DIR},
        };
        users.push_back(std::make_unique<testsupport::PeerProcess>(
            TANDELO_RESCUE_USER, std::vector<std::string>{std::to_string(port), session, name, folder},
            env));
        auto& user = *users.back();
        EXPECT_TRUE(user.Started());
        EXPECT_NE(user.WaitLine("joined", 60s), "");
        return user;
    }
    // Starts slot 9 on the users' PCs; each accepts.
    void StartAgents(testsupport::PeerProcess& user) {
        ASSERT_EQ(::Send(host.handle, kSlot, netsession::kSendStart, nullptr, 0), 0);
        ASSERT_EQ(user.WaitLine("started", 60s), "started");
    }
    // Joins the host and one user, and starts the agent.
    void Begin(const std::string& folder) {
        JoinHost();
        auto& user = StartUser("uma", folder);
        StartAgents(user);
    }

    Bytes Ask(const Bytes& request) {
        EXPECT_EQ(::Send(host.handle, kSlot, netsession::kSendData, const_cast<std::uint8_t*>(request.data()),
                         static_cast<int>(request.size())),
                  0);
        return answers.Next();
    }
    std::vector<SConfigRecord> List() { return AsList(Ask(Request(RC_LIST))); }
    SConfigRecord Backup(const std::string& description) {
        const Bytes answer = Ask(RecordRequest(RC_BACKUP, 0, description));
        const auto r = AsRecord(answer);
        EXPECT_TRUE(r && r->header.type == RC_BACKUP_REPLY && r->header.status == 0)
            << "backup answered " << answer.size() << " bytes";
        return r ? r->record : SConfigRecord{};
    }
    SAutoSaveMsg SetAutoSave(std::uint32_t autoSave, std::uint32_t weekDay, std::uint32_t monthDay,
                             std::uint32_t maxConfigs) {
        const Bytes answer = Ask(WriteAutoSaveMsg(
            {{RC_SET_AUTOSAVE, kAgentTag, kFrom, 0}, autoSave, weekDay, monthDay, maxConfigs}));
        SAutoSaveMsg reply;
        EXPECT_EQ(ReadAutoSaveMsg(answer, reply), 0);
        return reply;
    }
    // The selection, as the console sends it: the registry flag, the NT system files with
    // their default indices, and custom files in Windows form.
    int Select(std::uint32_t registryFlag, const std::vector<std::string>& custom) {
        SFileListMsg set{{RC_SET_FILES, kAgentTag, kFrom, 0}, registryFlag, {}};
        const char* system[] = {"win.ini", "system.ini", "autoexec.nt", "config.nt", "boot.ini"};
        for (std::uint32_t i = 0; i < 5; ++i) set.entries.push_back({i, 1, system[i]});
        for (std::size_t i = 0; i < custom.size(); ++i)
            set.entries.push_back({static_cast<std::uint32_t>(i), 2, custom[i]});
        const Bytes answer = Ask(WriteFileListMsg(set));
        return answer.size() == 4 && answer[0] == RC_SET_FILES_REPLY ? answer[3] : -1;
    }

    fs::path home, c, data, install, clockFile;
    const std::string session = "S-901";
    Answers answers;
    jointest::Participant host, third;
    std::vector<std::unique_ptr<testsupport::PeerProcess>> users;
};

TEST_F(RescueAgentEndToEnd, FirstStartHelloSelectionAndVerify) {
    Begin(install.string());
    // The start check has made the initial backup before the first request is answered.
    const auto first = List();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].description, "Initial Configuration Backup");
    EXPECT_EQ(first[0].dateId, static_cast<std::uint32_t>(kStartTime));
    EXPECT_TRUE(fs::is_directory(Recovery("$_$_0000")));
    EXPECT_EQ(ModeOf(Recovery()), 0700u);
    EXPECT_EQ(ModeOf(Recovery("duvidu.ini")), 0600u);

    auto settings = Settings();
    EXPECT_EQ(settings.ReadString("SALVANTO", "AutoSave"), "3");
    EXPECT_EQ(settings.ReadString("SALVANTO", "WeekDay"), "1");
    EXPECT_EQ(settings.ReadString("SALVANTO", "MonthDay"), "1");
    EXPECT_EQ(settings.ReadString("SALVANTO", "MaxConfigs"), "10");
    EXPECT_EQ(settings.ReadString("REGISTRY_FILES", "Files"), "1");
    const auto system = settings.ReadSection("NT_SYSTEM_FILES");
    ASSERT_EQ(system.size(), 5u);
    EXPECT_EQ(system[0], (std::pair<std::string, std::string>("File0", "win.ini")));

    // Hello: the PC's family and the recovery folder in Windows form.
    const Bytes hello = Ask(Request(RC_HELLO));
    ASSERT_EQ(hello.size(), 267u);
    EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 7), (Bytes{'z', kFrom, 1, 0, 1, 1, 0}));
    SHelloReply reply;
    ASSERT_EQ(ReadHelloReply(hello, reply), 0);
    EXPECT_EQ(reply.recoveryFolder, "C:\\data\\tandelo\\RECOVERY");

    // The selection, read back in the list's order.
    EXPECT_EQ(Select(1, {"C:\\docs\\a.txt", "C:\\docs\\b.txt", "C:\\docs\\c.txt"}), 0);
    SFileListMsg got;
    ASSERT_EQ(ReadFileListMsg(Ask(Request(RC_GET_FILES)), got), 0);
    EXPECT_EQ(got.header, (SMsgHeader{RC_GET_FILES_REPLY, kFrom, 1, 0}));
    EXPECT_EQ(got.registryFlag, 1u);
    ASSERT_EQ(got.entries.size(), 8u);
    // By index; at one index the system file comes first.
    const std::vector<SFileEntry> expected = {
        {0, 1, "win.ini"},     {0, 2, "C:\\docs\\a.txt"}, {1, 1, "system.ini"},
        {1, 2, "C:\\docs\\b.txt"}, {2, 1, "autoexec.nt"}, {2, 2, "C:\\docs\\c.txt"},
        {3, 1, "config.nt"},   {4, 1, "boot.ini"}};
    EXPECT_EQ(got.entries, expected);
    // A count of 0 (12 bytes) is taken: nothing selected; flag 2 is stored as "1".
    EXPECT_EQ(Ask(WriteFileListMsg({{RC_SET_FILES, kAgentTag, kFrom, 0}, 2, {}})),
              Status(RC_SET_FILES_REPLY, 0));
    EXPECT_EQ(Settings().ReadString("REGISTRY_FILES", "Files"), "1");
    ASSERT_EQ(ReadFileListMsg(Ask(Request(RC_GET_FILES)), got), 0);
    EXPECT_TRUE(got.entries.empty());

    // Verify: what the path is decides the answer.
    WriteFile(c / "docs" / "here.txt", "x");
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"C:\\docs\\here.txt", 0}, {"C:\\docs", 0}, {"C:\\docs\\gone.txt", 8},
        {"C:\\docs\\*.txt", 123}, {"C:\\data\\tandelo\\RECOVERY\\duvidu.ini", 5},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(Ask(WriteFileQuery({RC_VERIFY_FILE, kAgentTag, kFrom, 0}, item.path)),
                  Status(RC_VERIFY_FILE_REPLY, item.status));
    }
}

TEST_F(RescueAgentEndToEnd, TheInstallFoldersRecoveryIniIsTheFirstSettingsFile) {
    WriteFile(install / "recovery.ini", "[SALVANTO]\r\nAutoSave=4\r\nMaxConfigs=7\r\n");
    Begin(install.string());
    // AutoSave 4: the start check makes no backup.
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(ReadFile(Recovery("duvidu.ini")), "[SALVANTO]\r\nAutoSave=4\r\nMaxConfigs=7\r\n");
    EXPECT_EQ(ModeOf(Recovery("duvidu.ini")), 0600u);
}

TEST_F(RescueAgentEndToEnd, BackupRestoreUndoRenameAndDelete) {
    const fs::path a = c / "docs" / "a.txt", b = c / "docs" / "sub" / "b.txt", e = c / "docs" / "empty";
    WriteFile(a, "alpha");
    const std::string bContent = Noise(300000);
    WriteFile(b, bContent);
    WriteFile(e, "");
    ::chmod(a.c_str(), 0640);
    platform::RegistryStore user(platform::RootKey::CurrentUser);
    ASSERT_EQ(user.SetString("Software\\Tandelo\\Test", "Colour", "blue"), 0);

    Begin(install.string());
    const auto initial = List();
    ASSERT_EQ(initial.size(), 1u);
    ASSERT_EQ(Select(1, {"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt", "C:\\docs\\empty"}), 0);

    SetClock(kStartTime + 60);
    // The description is cut to 30 in the answer; the text is the index path, cut to 60.
    const SConfigRecord made = Backup("Before the update of the PC 31");
    EXPECT_EQ(made.description, "Before the update of the PC 31");
    EXPECT_EQ(made.dateId, static_cast<std::uint32_t>(kStartTime + 60));
    EXPECT_EQ(made.id, static_cast<std::uint32_t>((kStartTime + 60) % 100000000));
    EXPECT_LE(made.text.size(), 60u);
    EXPECT_EQ(made.text.rfind("C:\\data\\tandelo\\RECOVERY\\$_$_0001\\", 0), 0u) << made.text;
    const auto listed = List();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, made.id);  // newest first
    EXPECT_EQ(listed[1].id, initial[0].id);

    // The PC changes: two files changed, the empty one written, a value changed and one
    // added.
    WriteFile(a, "changed");
    WriteFile(b, "b changed");
    WriteFile(e, "no longer empty");
    ASSERT_EQ(user.SetString("Software\\Tandelo\\Test", "Colour", "red"), 0);
    ASSERT_EQ(user.SetString("Software\\Tandelo\\Test", "Added", "new"), 0);

    SetClock(kStartTime + 120);
    const Bytes restored = Ask(RecordRequest(RC_RESTORE, made.id));
    const auto restoredRecord = AsRecord(restored);
    ASSERT_TRUE(restoredRecord);
    EXPECT_EQ(restoredRecord->header, (SMsgHeader{RC_RESTORE_REPLY, kFrom, 1, 34}));
    EXPECT_EQ(restoredRecord->record.id, made.id);
    EXPECT_EQ(ReadFile(a), "alpha");
    EXPECT_EQ(ModeOf(a), 0640u);  // a replaced file keeps its mode
    EXPECT_EQ(ReadFile(b), bContent);
    EXPECT_EQ(ReadFile(e), "");
    platform::RegistryStore after(platform::RootKey::CurrentUser);
    platform::RegValue value;
    ASSERT_EQ(after.GetValue("Software\\Tandelo\\Test", "Colour", value), 0);
    EXPECT_EQ(value.Text(), "blue");
    EXPECT_NE(after.GetValue("Software\\Tandelo\\Test", "Added", value), 0);

    // The undo set: one, "Backup for Undo"; undoing puts back the state before the restore.
    const auto undoList = AsList(Ask(Request(RC_GET_UNDO)));
    ASSERT_EQ(undoList.size(), 1u);
    EXPECT_EQ(undoList[0].description, "Backup for Undo");
    const auto undone = AsRecord(Ask(RecordRequest(RC_UNDO, 0)));
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->header, (SMsgHeader{RC_UNDO_REPLY, kFrom, 1, 34}));
    EXPECT_EQ(ReadFile(a), "changed");
    EXPECT_EQ(ModeOf(a), 0640u);
    EXPECT_EQ(ReadFile(b), "b changed");
    EXPECT_EQ(ReadFile(e), "no longer empty");
    platform::RegistryStore undoneStore(platform::RootKey::CurrentUser);
    ASSERT_EQ(undoneStore.GetValue("Software\\Tandelo\\Test", "Colour", value), 0);
    EXPECT_EQ(value.Text(), "red");
    ASSERT_EQ(undoneStore.GetValue("Software\\Tandelo\\Test", "Added", value), 0);

    // A stored file damaged by hand: the restore is refused with 13 and nothing changes.
    char storedName[32];
    std::snprintf(storedName, sizeof storedName, "%.8u.1", made.id);
    const fs::path stored = Recovery("$_$_0001") / storedName;
    ASSERT_TRUE(fs::is_regular_file(stored));
    std::string bytes = ReadFile(stored);
    bytes.resize(bytes.size() / 2);
    WriteFile(stored, bytes);
    const Bytes undoBefore = Ask(Request(RC_GET_UNDO));
    EXPECT_EQ(Ask(RecordRequest(RC_RESTORE, made.id)), Status(RC_RESTORE, 13));
    EXPECT_EQ(ReadFile(a), "changed");
    EXPECT_EQ(ReadFile(b), "b changed");
    EXPECT_EQ(Ask(Request(RC_GET_UNDO)), undoBefore);

    // Rename: the initial backup refuses (33) and keeps its record; an unknown ID answers 9.
    const auto renamed = AsRecord(Ask(RecordRequest(RC_RENAME, initial[0].id, "Other name")));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->header, (SMsgHeader{RC_RENAME_REPLY, kFrom, 1, 33}));
    EXPECT_EQ(renamed->record.description, "Initial Configuration Backup");
    EXPECT_EQ(Ask(RecordRequest(RC_RESTORE, 12345678)), Status(RC_RESTORE, 9));

    // Delete answers with the deleted backup's record; its folder and key are gone.
    const auto deleted = AsRecord(Ask(RecordRequest(RC_DELETE, made.id)));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->header, (SMsgHeader{RC_DELETE_REPLY, kFrom, 1, 0}));
    EXPECT_EQ(deleted->record.id, made.id);
    EXPECT_FALSE(fs::exists(Recovery("$_$_0001")));
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(RescueAgentEndToEnd, ABigListTravelsAsOneMessageAndPruningKeepsMaxConfigs) {
    WriteFile(c / "docs" / "a.txt", "alpha");
    Begin(install.string());
    ASSERT_EQ(Select(0, {"C:\\docs\\a.txt"}), 0);
    const auto stored = SetAutoSave(4, 1, 1, 50);
    EXPECT_EQ(stored.maxConfigs, 50u);
    EXPECT_EQ(List().size(), 1u);
    for (int i = 0; i < 40; ++i) Backup("Backup " + std::to_string(i));
    // 41 records: 8 + 41 x 100 bytes in one message, through netsession's 4,096-byte buffer.
    const Bytes list = Ask(Request(RC_LIST));
    ASSERT_EQ(list.size(), 4108u);
    const auto records = AsList(list);
    ASSERT_EQ(records.size(), 41u);
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_GT(records[i - 1].dateId, records[i].dateId) << i;  // newest first
    EXPECT_EQ(records.back().description, "Initial Configuration Backup");

    // Down to 10: the next backup deletes the oldest ones before it answers.
    EXPECT_EQ(SetAutoSave(4, 1, 1, 10).maxConfigs, 10u);
    EXPECT_EQ(List().size(), 10u);  // the check that follows the setting prunes
    SetClock(kStartTime + 600);
    const SConfigRecord newest = Backup("After the limit");
    const auto pruned = List();
    ASSERT_EQ(pruned.size(), 10u);
    EXPECT_EQ(pruned.front().id, newest.id);
    EXPECT_EQ(pruned.back().description, "Backup 31");

    // The oldest cannot be deleted (a folder stands where a file of it would go): it is
    // passed over and logged, the next older one goes, and the backup still answers 0.
    char idText[16];
    std::snprintf(idText, sizeof idText, "%.8u", pruned.back().id);
    std::string folder;
    for (const auto& [key, value] : Settings().ReadSection("IDDIR_MAPS"))
        if (value == idText) folder = key;
    ASSERT_FALSE(folder.empty());
    fs::create_directories(Recovery(folder) / (std::string(idText) + ".9") / "x");
    SetClock(kStartTime + 660);
    Backup("Past the undeletable one");
    const auto passedOver = List();
    ASSERT_EQ(passedOver.size(), 10u);
    // Still listed by its folder's key (what was deleted of it, its index file among it, is gone).
    EXPECT_EQ(passedOver.back().id, pruned.back().id);
    EXPECT_EQ(passedOver[passedOver.size() - 2].description, "Backup 33");
    bool logged = false;
    for (const auto& [key, value] : platform::IniFile(Recovery("DuvIdu.Log")).ReadSection("Rescueagent Control"))
        logged = logged || (value.find("PruneConfigs") != std::string::npos && value.find(idText) != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(RescueAgentEndToEnd, LengthsTypesTextsAndSettingsAreChecked) {
    Begin(install.string());
    ASSERT_EQ(List().size(), 1u);
    const std::string settingsBefore = ReadFile(Recovery("duvidu.ini"));

    // 12 + 268 x 2^30 wraps to 12 in 32 bits.
    const Bytes badCount = {RC_SET_FILES, kAgentTag, kFrom, 0, 0, 0, 0, 0x40, 1, 0, 0, 0};
    Bytes noNul = RecordRequest(RC_BACKUP, 0, "x");
    for (std::size_t i = 8; i < 8 + kDescriptionField + kTextField; ++i) noNul[i] = 'A';
    Bytes pathNoNul = WriteFileQuery({RC_VERIFY_FILE, kAgentTag, kFrom, 0}, "C:\\x");
    for (std::size_t i = 4; i < pathNoNul.size(); ++i) pathNoNul[i] = 'p';
    const struct {
        const char* name;
        Bytes request;
        Bytes answer;  // empty: none comes
    } cases[] = {
        {"a list request of 12 bytes", {RC_LIST, kAgentTag, kFrom, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status(RC_LIST, 1)},
        {"count wrapping in 32 bits", badCount, Status(RC_SET_FILES, 1)},
        {"description and text without a NUL", noNul, Status(RC_BACKUP, 13)},
        {"description with a control character", RecordRequest(RC_BACKUP, 0, "line\tbreak"), Status(RC_BACKUP, 13)},
        {"path without a NUL", pathNoNul, Status(RC_VERIFY_FILE_REPLY, 13)},
        {"type 0x68", Request(0x68), {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const Bytes request = item.request;
        ASSERT_EQ(::Send(host.handle, kSlot, netsession::kSendData, const_cast<std::uint8_t*>(request.data()),
                         static_cast<int>(request.size())),
                  0);
        if (item.answer.empty()) {
            EXPECT_TRUE(answers.Quiet(1500ms));
        } else {
            EXPECT_EQ(answers.Next(), item.answer);
        }
    }
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(ReadFile(Recovery("duvidu.ini")), settingsBefore);

    // Settings: in-range values are stored and echoed; the others are not stored, and the
    // answer shows what is. Nothing is deleted.
    const auto inRange = SetAutoSave(2, 6, 30, 9998);
    EXPECT_EQ(inRange, (SAutoSaveMsg{{RC_SET_AUTOSAVE_REPLY, kFrom, 1, 0}, 2, 6, 30, 9998}));
    const auto outOfRange = SetAutoSave(4, 7, 31, 0);
    EXPECT_EQ(outOfRange, (SAutoSaveMsg{{RC_SET_AUTOSAVE_REPLY, kFrom, 1, 0}, 4, 6, 30, 9998}));
    EXPECT_EQ(SetAutoSave(4, 6, 30, 100000).maxConfigs, 9998u);
    EXPECT_EQ(Settings().ReadString("SALVANTO", "WeekDay"), "6");
    SAutoSaveMsg got;
    ASSERT_EQ(ReadAutoSaveMsg(Ask(WriteAutoSaveMsg({{RC_GET_AUTOSAVE, kAgentTag, kFrom, 0}, 0, 0, 0, 0})), got), 0);
    EXPECT_EQ(got, (SAutoSaveMsg{{RC_GET_AUTOSAVE_REPLY, kFrom, 1, 0}, 4, 6, 30, 9998}));
    EXPECT_EQ(List().size(), 1u);

    // AutoSave 0 (at boot) makes its backup at once.
    SetAutoSave(0, 6, 30, 9998);
    const auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, "Automated Backup at Boot");
}

TEST_F(RescueAgentEndToEnd, OnlyTheHostsRequestsReachTheAgent) {
    Begin(install.string());
    const auto before = List();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(third.Join(port, session, "ula", SESSION_SUPPORT_USER), 0);
    ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() && s.strings[0] == third.UserId();
    }, 20s));
    answers.ignored = third.Id();
    Bytes request = RecordRequest(RC_DELETE, before[0].id);
    ASSERT_EQ(::Send(third.handle, kSlot, netsession::kSendData, request.data(), static_cast<int>(request.size())), 0);
    EXPECT_TRUE(answers.Quiet(2000ms));
    EXPECT_EQ(List(), before);
    EXPECT_TRUE(fs::is_directory(Recovery("$_$_0000")));
}

TEST_F(RescueAgentEndToEnd, ASecondAgentOnTheStoreIsBusyUntilTheFirstEnds) {
    JoinHost();
    auto& first = StartUser("uma", install.string());
    StartAgents(first);
    EXPECT_EQ(List().size(), 1u);

    auto& second = StartUser("una", install.string());
    ASSERT_EQ(::Send(host.handle, kSlot, netsession::kSendStart, nullptr, 0), 0);
    ASSERT_EQ(second.WaitLine("started", 60s), "started");
    // Both agents answer the hello; only the first answers the list, the second is busy.
    ASSERT_EQ(Ask(Request(RC_HELLO)).size(), 267u);
    ASSERT_EQ(answers.Next().size(), 267u);
    ::Send(host.handle, kSlot, netsession::kSendData, Request(RC_LIST).data(), 4);
    std::vector<Bytes> two = {answers.Next(), answers.Next()};
    std::sort(two.begin(), two.end(), [](const Bytes& x, const Bytes& y) { return x.size() < y.size(); });
    EXPECT_EQ(two[0], (Bytes{0x80, 0x02, 0x01, 0x00}));
    EXPECT_EQ(two[1].size(), 108u);

    // Once the first agent's user has left, the second takes the lock and answers.
    first.CloseInput();
    ASSERT_TRUE(first.WaitExit(60s));
    const Bytes list = Ask(Request(RC_LIST));
    EXPECT_EQ(list.size(), 108u);
}

TEST_F(RescueAgentEndToEnd, ADailyBackupFollowsTheMovedClock) {
    Begin(install.string());
    ASSERT_EQ(List().size(), 1u);
    // Daily: due at the next local midnight after the last backup.
    SetAutoSave(1, 1, 1, 10);
    EXPECT_EQ(List().size(), 1u);
    SetClock(kStartTime + 2 * 86400);
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::vector<SConfigRecord> list;
    while (std::chrono::steady_clock::now() < until) {
        list = List();
        if (list.size() == 2) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, "Automated Daily Backup");
    EXPECT_EQ(list[0].dateId, static_cast<std::uint32_t>(kStartTime + 2 * 86400));
}

}  // namespace
