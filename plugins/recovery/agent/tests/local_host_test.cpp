// The request handler, request by request, on real files and a real registry store.
#include "plugins/recovery/agent/local_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "plugins/recovery/agent/tests/agent_fixture.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/config_object.h"

namespace recovery {
namespace {

using namespace protocol;
using testing::ModeOf;

class LocalHost : public ::testing::Test, public testing::AgentFixture {};

TEST_F(LocalHost, FirstStartWritesTheDefaultsOrCopiesTheInstallFile) {
    {
        auto host = MakeHost();
        EXPECT_FALSE(host->IsBusy());
    }
    auto settings = Settings();
    EXPECT_EQ(settings.ReadString("SALVANTO", "AutoSave"), "3");
    EXPECT_EQ(settings.ReadString("SALVANTO", "WeekDay"), "1");
    EXPECT_EQ(settings.ReadString("SALVANTO", "MonthDay"), "1");
    EXPECT_EQ(settings.ReadString("SALVANTO", "MaxConfigs"), "10");
    EXPECT_EQ(settings.ReadString("REGISTRY_FILES", "Files"), "1");
    const auto system = settings.ReadSection("NT_SYSTEM_FILES");
    ASSERT_EQ(system.size(), 5u);
    EXPECT_EQ(system.front().first, "File0");
    EXPECT_FALSE(settings.Lookup("IDDIR_MAPS", "$_$_0000").has_value());
    EXPECT_EQ(ModeOf(Recovery()), 0700u);
    EXPECT_EQ(ModeOf(Recovery("duvidu.ini")), 0600u);

    // With a "recovery.ini" in the install folder, that file is the settings file.
    std::filesystem::remove_all(Recovery());
    std::filesystem::create_directories(context.installFolder);
    testfiles::WriteText(context.installFolder / "recovery.ini", "[SALVANTO]\r\nAutoSave=4\r\n");
    MakeHost();
    EXPECT_EQ(testfiles::ReadText(Recovery("duvidu.ini")), "[SALVANTO]\r\nAutoSave=4\r\n");
    EXPECT_EQ(ModeOf(Recovery("duvidu.ini")), 0600u);
}

TEST_F(LocalHost, HelloAndTheFileSelection) {
    auto host = MakeHost();
    const Bytes hello = Ask(*host, Request(RC_HELLO));
    ASSERT_EQ(hello.size(), 267u);
    EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 7), (Bytes{'z', 3, 1, 0, 1, 1, 0}));
    SHelloReply reply;
    ASSERT_EQ(ReadHelloReply(hello, reply), 0);
    EXPECT_EQ(reply.recoveryFolder, "C:\\data\\RECOVERY");

    SFileListMsg set{{RC_SET_FILES, 1, 3, 0}, 2,
                     {{4, 1, "boot.ini"}, {0, 1, "win.ini"}, {1, 2, "C:\\b.txt"}, {0, 2, "c:\\a.txt"}}};
    EXPECT_EQ(Ask(*host, WriteFileListMsg(set)), (Bytes{'t', 3, 1, 0}));
    EXPECT_EQ(Settings().ReadString("REGISTRY_FILES", "Files"), "1");  // 2 is stored as 1
    SFileListMsg got;
    ASSERT_EQ(ReadFileListMsg(Ask(*host, Request(RC_GET_FILES)), got), 0);
    EXPECT_EQ(got.header, (SMsgHeader{'p', 3, 1, 0}));
    EXPECT_EQ(got.registryFlag, 1u);
    // One list in index order; equal indexes keep the order they were added in.
    EXPECT_EQ(got.entries, (std::vector<SFileEntry>{
                               {0, 1, "win.ini"}, {0, 2, "C:\\a.txt"}, {1, 2, "C:\\b.txt"}, {4, 1, "boot.ini"}}));

    // A count of 0 (12 bytes) is accepted and empties the selection.
    EXPECT_EQ(Ask(*host, WriteFileListMsg({{RC_SET_FILES, 1, 3, 0}, 0, {}})), (Bytes{'t', 3, 1, 0}));
    ASSERT_EQ(ReadFileListMsg(Ask(*host, Request(RC_GET_FILES)), got), 0);
    EXPECT_TRUE(got.entries.empty());
    EXPECT_EQ(got.registryFlag, 0u);
}

TEST_F(LocalHost, VerifyAnswersByWhatThePathIs) {
    Write("files/a.txt", "a");
    auto host = MakeHost();
    struct Case {
        const char* path;
        std::uint8_t status;
    };
    for (const Case& c : {Case{"C:\\files\\a.txt", 0}, Case{"C:\\files", 0}, Case{"C:\\files\\none.txt", 8},
                          Case{"C:\\files\\*.txt", 123}, Case{"C:\\data\\RECOVERY\\duvidu.ini", 5},
                          Case{"Q:\\nowhere", 8}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Ask(*host, WriteFileQuery({RC_VERIFY_FILE, 1, 3, 0}, c.path)),
                  (Bytes{'r', 3, 1, c.status}));
    }
}

TEST_F(LocalHost, BackupListRestoreUndoRenameAndDelete) {
    Write("files/a.txt", "alpha");
    auto host = MakeHost();
    ASSERT_EQ(Ask(*host, WriteFileListMsg({{RC_SET_FILES, 1, 3, 0}, 1, {{0, 2, "C:\\files\\a.txt"}}})),
              (Bytes{'t', 3, 1, 0}));

    // The description is cut to 30 in the answer, the index path to 60.
    const std::string note31(31, 'n');
    Bytes answer = Ask(*host, RecordRequest(RC_BACKUP, 0, note31));
    SMsgHeader header;
    SConfigRecord record;
    ASSERT_EQ(ReadRecordMessage(answer, header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{'a', 3, 1, 0}));
    EXPECT_EQ(record.id, IdOfDateId(now));
    EXPECT_EQ(record.description, std::string(30, 'n'));
    EXPECT_EQ(record.text, "C:\\data\\RECOVERY\\$_$_0000\\" + FormatId(record.id) + ".asr");
    EXPECT_EQ(record.dateId, now);
    const std::uint32_t id = record.id;

    // With no undo set: 8 bytes, count 0.
    EXPECT_EQ(Ask(*host, Request(RC_GET_UNDO)), (Bytes{'x', 3, 1, 0, 0, 0, 0, 0}));

    ++now;
    Write("files/a.txt", "changed");
    ASSERT_EQ(ReadRecordMessage(Ask(*host, RecordRequest(RC_RESTORE, id)), header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{'b', 3, 1, 34}));  // the registry was replaced
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(Read("files/a.txt"), "alpha");

    std::vector<SConfigRecord> records;
    ASSERT_EQ(ReadListMessage(Ask(*host, Request(RC_GET_UNDO)), header, records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].description, "Backup for Undo");
    ASSERT_EQ(ReadRecordMessage(Ask(*host, RecordRequest(RC_UNDO, 0)), header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{'v', 3, 1, 34}));
    EXPECT_EQ(Read("files/a.txt"), "changed");

    // Unknown IDs answer 9 in a status reply.
    EXPECT_EQ(Ask(*host, RecordRequest(RC_RESTORE, 4242)), (Bytes{'R', 3, 1, 9}));
    EXPECT_EQ(Ask(*host, RecordRequest(RC_DELETE, 4242)), (Bytes{'T', 3, 1, 9}));

    ASSERT_EQ(ReadRecordMessage(Ask(*host, RecordRequest(RC_RENAME, id, "renamed")), header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{'|', 3, 1, 0}));
    EXPECT_EQ(record.description, "renamed");
    ASSERT_EQ(ReadListMessage(Ask(*host, Request(RC_LIST)), header, records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].description, "renamed");

    ASSERT_EQ(ReadRecordMessage(Ask(*host, RecordRequest(RC_DELETE, id)), header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{'d', 3, 1, 0}));
    EXPECT_EQ(record.id, id);
    ASSERT_EQ(ReadListMessage(Ask(*host, Request(RC_LIST)), header, records), 0);
    EXPECT_TRUE(records.empty());

    // A capture with nothing to save: 'Q', to, 1, 11.
    std::filesystem::remove(C("files/a.txt"));
    Settings().WriteString("REGISTRY_FILES", "Files", "0");
    EXPECT_EQ(Ask(*host, RecordRequest(RC_BACKUP, 0, "empty")), (Bytes{'Q', 3, 1, 11}));
}

TEST_F(LocalHost, LengthsTypesAndTexts) {
    auto host = MakeHost();
    Bytes wrapped = {RC_SET_FILES, 1, 3, 0, 0xFB, 0x89, 0xF4, 0x00};  // count 16025851
    wrapped.resize(784, 0);                                          // 12 + 268 n mod 2^32
    const std::string settingsBefore = testfiles::ReadText(Recovery("duvidu.ini"));
    Bytes noNul = RecordRequest(RC_BACKUP, 0, "");
    std::fill(noNul.begin() + 8, noNul.begin() + 100, 'x');
    struct Case {
        const char* what;
        Bytes request;
        Bytes answer;
    };
    const std::vector<Case> cases = {
        {"a list of 12 bytes", Bytes{RC_LIST, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x55, 3, 1, 1}},
        {"an unknown type", Bytes{0x68, 1, 3, 0}, Bytes{}},
        {"a wrapping count", wrapped, Bytes{RC_SET_FILES, 3, 1, 1}},
        {"a description without its NUL", noNul, Bytes{RC_BACKUP, 3, 1, 13}},
        {"a description with a control character", RecordRequest(RC_BACKUP, 0, "a\rb"), Bytes{RC_BACKUP, 3, 1, 13}},
        {"a path without its NUL", [] { Bytes b{RC_VERIFY_FILE, 1, 3, 0}; b.resize(264, 'p'); return b; }(),
         Bytes{'r', 3, 1, 13}},
        {"too short for a header", Bytes{RC_LIST, 1}, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(*host, c.request), c.answer);
    }
    EXPECT_EQ(testfiles::ReadText(Recovery("duvidu.ini")), settingsBefore);
    EXPECT_FALSE(std::filesystem::exists(Recovery("$_$_0000")));
}

TEST_F(LocalHost, AutoSaveSettingsAreStoredOnlyInRange) {
    auto host = MakeHost();
    SAutoSaveMsg reply;
    ASSERT_EQ(ReadAutoSaveMsg(Ask(*host, WriteAutoSaveMsg({{RC_SET_AUTOSAVE, 1, 3, 0}, 2, 6, 30, 50})), reply), 0);
    EXPECT_EQ(reply, (SAutoSaveMsg{{'g', 3, 1, 0}, 2, 6, 30, 50}));
    for (const auto& bad : {SAutoSaveMsg{{RC_SET_AUTOSAVE, 1, 3, 0}, 2, 7, 31, 0},
                            SAutoSaveMsg{{RC_SET_AUTOSAVE, 1, 3, 0}, 2, 0xFFFFFFFF, 0xFFFFFFFF, 100000}}) {
        ASSERT_EQ(ReadAutoSaveMsg(Ask(*host, WriteAutoSaveMsg(bad)), reply), 0);
        EXPECT_EQ(reply, (SAutoSaveMsg{{'g', 3, 1, 0}, 2, 6, 30, 50}));
    }
    ASSERT_EQ(ReadAutoSaveMsg(Ask(*host, WriteAutoSaveMsg({{RC_GET_AUTOSAVE, 1, 3, 0}, 0, 0, 0, 0})), reply), 0);
    EXPECT_EQ(reply, (SAutoSaveMsg{{'f', 3, 1, 0}, 2, 6, 30, 50}));
}

TEST_F(LocalHost, ASecondAgentOnTheStoreIsBusyUntilTheFirstEnds) {
    auto first = MakeHost();
    auto second = MakeHost();
    EXPECT_TRUE(second->IsBusy());
    EXPECT_EQ(Ask(*second, Request(RC_HELLO)).size(), 267u);
    EXPECT_EQ(Ask(*second, Request(RC_LIST)), (Bytes{0x80, 0x02, 0x01, 0x00}));
    EXPECT_EQ(Ask(*first, Request(RC_LIST)), (Bytes{'e', 3, 1, 0, 0, 0, 0, 0}));
    first.reset();
    EXPECT_EQ(Ask(*second, Request(RC_LIST)), (Bytes{'e', 3, 1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(second->IsBusy());
}

TEST_F(LocalHost, PruningDeletesTheOldestAndPassesOverWhatItCannotDelete) {
    Write("a.txt", "a");
    auto host = MakeHost();
    Select(false, {"C:\\a.txt"});
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 10; ++i) {
        now += 60;
        SMsgHeader header;
        SConfigRecord record;
        ASSERT_EQ(ReadRecordMessage(Ask(*host, RecordRequest(RC_BACKUP, 0, "b")), header, record), 0);
        ids.push_back(record.id);
    }
    // Ten kept; the eleventh backup deletes the oldest before it answers.
    now += 60;
    EXPECT_EQ(Ask(*host, RecordRequest(RC_BACKUP, 0, "eleven"))[3], 0);
    CConfigObject gone(context);
    EXPECT_EQ(gone.Load(ids[0], ".asr"), 9);

    // The next oldest cannot be deleted (a folder stands where a file of it would go):
    // it is passed over and logged, the one after it goes, and the backup still answers 0.
    std::filesystem::create_directories(Recovery("$_$_0001/" + FormatId(ids[1]) + ".9/x"));
    now += 60;
    EXPECT_EQ(Ask(*host, RecordRequest(RC_BACKUP, 0, "twelve"))[3], 0);
    EXPECT_EQ(Settings().ReadString("IDDIR_MAPS", "$_$_0001"), FormatId(ids[1]));  // still listed
    CConfigObject next(context);
    EXPECT_EQ(next.Load(ids[2], ".asr"), 9);
    bool logged = false;
    for (const auto& [key, value] : platform::IniFile(Recovery("DuvIdu.Log")).ReadSection("Rescueagent Control"))
        logged = logged || value.find("PruneConfigs") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace recovery
