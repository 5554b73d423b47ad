// Restoring backups and undo sets on real files and a real registry store: all or nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/config_object.h"
#include "plugins/recovery/store/stored_file.h"
#include "plugins/recovery/store/tests/store_fixture.h"

namespace recovery {
namespace {

using testing::ModeOf;

// Every file below a folder (relative path -> contents, with links as "-> target"), and every
// value of both registry roots.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto relative = std::filesystem::relative(it->path(), folder).string();
        if (it->is_symlink())
            files[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->path().filename() == "DuvIdu.Log")
            continue;  // the log records the refusals
        else if (it->is_regular_file())
            files[relative] = testfiles::ReadText(it->path()) + " mode " + std::to_string(ModeOf(it->path()));
        else if (it->is_directory())
            files[relative + "/"] = "";
    }
    return files;
}

class Restore : public ::testing::Test, public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(machine_.SetString("SOFTWARE\\Tandelo", "Server", "a.example"), 0);
        ASSERT_EQ(user_.SetString("Software\\Halvern", "Name", "Ann"), 0);
        Write("home/ann/a.txt", "alpha");
        Write("home/ann/secret.txt", "secret");
        ::chmod(C("home/ann/secret.txt").c_str(), 0640);
        Write("home/ann/docs/b.txt", "bravo");
        Write("other/target.txt", "link target");
        Select(true, {"C:\\home\\ann\\a.txt", "C:\\home\\ann\\secret.txt", "C:\\home\\ann\\docs\\b.txt"});
        CConfigObject backup(context);
        ASSERT_EQ(backup.Capture("before changes"), 0) << backup.GetLastLog();
        id_ = backup.GetId();
        now += 100;
    }

    // The changes a user makes after the backup.
    void Change() {
        Write("home/ann/a.txt", "alpha changed");
        ::chmod(C("home/ann/a.txt").c_str(), 0604);
        std::filesystem::remove(C("home/ann/secret.txt"));
        std::filesystem::remove_all(C("home/ann/docs"));
        ASSERT_EQ(machine_.SetString("SOFTWARE\\Tandelo", "Server", "b.example"), 0);
        ASSERT_EQ(machine_.SetString("SOFTWARE\\Tandelo", "Added", "new"), 0);
        ASSERT_EQ(user_.SetString("Software\\Halvern", "Name", "Bob"), 0);
    }

    std::string Value(platform::RegistryStore& store, const char* key, const char* name) {
        platform::RegValue value;
        if (store.GetValue(key, name, value) != 0) return "<none>";
        return value.Text();
    }

    int RestoreBackup(std::uint32_t id, const char* extension) {
        CConfigObject object(context);
        const int rc = object.Load(id, extension);
        if (rc != 0) return rc;
        return object.Restore();
    }

    platform::RegistryStore machine_{platform::RootKey::LocalMachine};
    platform::RegistryStore user_{platform::RootKey::CurrentUser};
    std::uint32_t id_ = 0;
};

TEST_F(Restore, PutsFilesAndRegistryBackAndRegistersTheUndoSet) {
    Change();
    // A link at a target is replaced by the file; what it pointed at stays untouched.
    std::filesystem::remove(C("home/ann/a.txt"));
    std::filesystem::create_symlink(C("other/target.txt"), C("home/ann/a.txt"));
    ::chmod(C("home/ann/a.txt").c_str(), 0604);

    EXPECT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    EXPECT_EQ(Read("home/ann/a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::is_symlink(C("home/ann/a.txt")));
    EXPECT_EQ(ModeOf(C("home/ann/a.txt")), 0600u);
    EXPECT_EQ(Read("other/target.txt"), "link target");
    EXPECT_EQ(Read("home/ann/secret.txt"), "secret");
    EXPECT_EQ(ModeOf(C("home/ann/secret.txt")), 0600u);  // it was gone: made private
    EXPECT_EQ(Read("home/ann/docs/b.txt"), "bravo");
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Server"), "a.example");
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Added"), "<none>");
    EXPECT_EQ(Value(user_, "Software\\Halvern", "Name"), "Ann");

    const std::string undoId = FormatId(IdOfDateId(now));
    EXPECT_EQ(Settings().ReadString("SALVANTO", "UndoCfgFile"), undoId);
    EXPECT_EQ(Settings().ReadString("IDDIR_MAPS", "$_$_9999"), undoId);
    platform::IniFile undo(Recovery("$_$_9999/" + undoId + ".aur"));
    EXPECT_EQ(undo.ReadString("HEADER", "Note"), "Backup for Undo");
}

TEST_F(Restore, UndoPutsBackTheStateBeforeAndASecondUndoTheRestoredOne) {
    Change();
    Write("home/ann/a.txt", "alpha changed");
    ::chmod(C("home/ann/a.txt").c_str(), 0604);
    Write("home/ann/docs/b.txt", "bravo changed");
    Write("home/ann/secret.txt", "secret changed");
    const auto before = Snapshot(C("home"));
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    const auto restored = Snapshot(C("home"));
    EXPECT_EQ(ModeOf(C("home/ann/a.txt")), 0604u);  // a replaced file keeps its mode

    // Both undos in one second of the clock: each works, neither overwrites its source.
    const auto undoOnce = static_cast<std::uint32_t>(Settings().ReadInt("SALVANTO", "UndoCfgFile", 0));
    ASSERT_EQ(RestoreBackup(undoOnce, ".aur"), kStatusRestartNeeded);
    EXPECT_EQ(Snapshot(C("home")), before);
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Server"), "b.example");
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Added"), "new");
    EXPECT_EQ(Value(user_, "Software\\Halvern", "Name"), "Bob");

    const auto undoTwice = static_cast<std::uint32_t>(Settings().ReadInt("SALVANTO", "UndoCfgFile", 0));
    EXPECT_NE(undoTwice, undoOnce);
    ASSERT_EQ(RestoreBackup(undoTwice, ".aur"), kStatusRestartNeeded);
    EXPECT_EQ(Snapshot(C("home")), restored);
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Server"), "a.example");
    EXPECT_EQ(Value(user_, "Software\\Halvern", "Name"), "Ann");

    // Only the newest undo set and the one current before it remain.
    const auto current = Settings().ReadString("SALVANTO", "UndoCfgFile");
    std::set<std::string> titles;
    for (const auto& item : std::filesystem::directory_iterator(Recovery("$_$_9999")))
        titles.insert(item.path().stem().string());
    EXPECT_EQ(titles, (std::set<std::string>{current, FormatId(undoTwice)}));
}

// The restore brings back a deleted file and a removed folder; undoing it removes both again,
// and undoing the undo brings them back.
TEST_F(Restore, UndoRemovesWhatTheRestoreCreated) {
    Change();
    Write("home/ann/docs2/keep.txt", "unrelated");
    const auto before = Snapshot(C("home"));
    ASSERT_FALSE(std::filesystem::exists(C("home/ann/secret.txt")));
    ASSERT_FALSE(std::filesystem::exists(C("home/ann/docs")));
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    const auto restored = Snapshot(C("home"));
    ASSERT_EQ(Read("home/ann/secret.txt"), "secret");
    ASSERT_EQ(Read("home/ann/docs/b.txt"), "bravo");

    const auto undoOnce = static_cast<std::uint32_t>(Settings().ReadInt("SALVANTO", "UndoCfgFile", 0));
    ASSERT_EQ(RestoreBackup(undoOnce, ".aur"), kStatusRestartNeeded);
    EXPECT_EQ(Snapshot(C("home")), before);

    const auto undoTwice = static_cast<std::uint32_t>(Settings().ReadInt("SALVANTO", "UndoCfgFile", 0));
    ASSERT_EQ(RestoreBackup(undoTwice, ".aur"), kStatusRestartNeeded);
    EXPECT_EQ(Snapshot(C("home")), restored);
}

// A folder that the restore made but that holds something new by the time of the undo stays,
// with what came into it; the restored file in it goes.
TEST_F(Restore, UndoKeepsACreatedFolderThatIsNoLongerEmpty) {
    Change();
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    Write("home/ann/docs/new.txt", "made after the restore");
    const auto undo = static_cast<std::uint32_t>(Settings().ReadInt("SALVANTO", "UndoCfgFile", 0));
    ASSERT_EQ(RestoreBackup(undo, ".aur"), kStatusRestartNeeded);
    EXPECT_FALSE(std::filesystem::exists(C("home/ann/docs/b.txt")));
    EXPECT_EQ(Read("home/ann/docs/new.txt"), "made after the restore");
    EXPECT_FALSE(std::filesystem::exists(C("home/ann/secret.txt")));
}

// An undo set's record of created files is checked like its stored files: one that names the
// store's own files, or a whole drive, is refused and nothing goes.
TEST_F(Restore, AnUndoSetThatWouldRemoveTheStoreIsRefused) {
    Change();
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    const std::string undoId = Settings().ReadString("SALVANTO", "UndoCfgFile");
    const auto undoIndex = Recovery("$_$_9999/" + undoId + ".aur");
    const std::string index = testfiles::ReadText(undoIndex);
    const auto home = Snapshot(C("home"));
    for (const auto& [section, path] : std::vector<std::pair<std::string, std::string>>{
             {"CREATED_FILES", "C:\\data\\RECOVERY\\duvidu.ini"},
             {"CREATED_FOLDERS", "C:\\data\\RECOVERY"},
             {"CREATED_FILES", "C:\\"}}) {
        SCOPED_TRACE(section + " " + path);
        platform::IniFile(undoIndex).WriteString(section, "File0", path);
        EXPECT_EQ(RestoreBackup(static_cast<std::uint32_t>(std::stoul(undoId)), ".aur"), kStatusDamaged);
        EXPECT_TRUE(std::filesystem::exists(Recovery("duvidu.ini")));
        EXPECT_EQ(Snapshot(C("home")), home);
        testfiles::WriteText(undoIndex, index);
    }
}

TEST_F(Restore, ABackupOfFilesOnlyRestoresWithZero) {
    Select(false, {"C:\\home\\ann\\a.txt"});
    CConfigObject filesOnly(context);
    ASSERT_EQ(filesOnly.Capture("files only"), 0);
    Write("home/ann/a.txt", "changed");
    EXPECT_EQ(RestoreBackup(filesOnly.GetId(), ".asr"), 0);
    EXPECT_EQ(Read("home/ann/a.txt"), "alpha");
}

// Each damage is refused with its status, and nothing changes: files, registry, settings,
// the current undo set; and no temporary is left.
TEST_F(Restore, DamagedBackupsAreRefusedAndChangeNothing) {
    // An earlier restore and an undo set that must stay current.
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);
    now += 100;
    Change();
    const std::string folder = "$_$_0000/";
    const std::string idText = FormatId(id_);
    const auto indexPath = Recovery(folder + idText + ".asr");
    const std::string index = testfiles::ReadText(indexPath);
    const auto stored = [&](int n) { return Recovery(folder + idText + "." + std::to_string(n)); };
    const std::string stored0 = testfiles::ReadText(stored(0));
    const std::string stored3 = testfiles::ReadText(stored(3));

    struct Case {
        const char* what;
        std::function<void()> damage;
        int status;
    };
    const auto setIndex = [&](const char* section, const std::string& key, const std::string& value) {
        return [=] { platform::IniFile(indexPath).WriteString(section, key, value); };
    };
    const std::vector<Case> cases = {
        {"stored file truncated", [&] { testfiles::WriteText(stored(0), stored0.substr(0, stored0.size() - 1)); }, 13},
        // A raw deflate stream has no check value: the flip that shows is one in its structure
        // (here the first block's type becomes the reserved one).
        {"stored file bit flipped", [&] { std::string s = stored0; s[0] |= 0x06; testfiles::WriteText(stored(0), s); }, 13},
        {"stored file with extra bytes", [&] { testfiles::WriteText(stored(0), stored0 + "x"); }, 13},
        {"stored file missing", [&] { std::filesystem::remove(stored(0)); }, 13},
        {"stored hive with a bad CRC", [&] {
             // Expand, flip a payload byte of the hive, store it again as a good stream.
             std::string hive;
             ASSERT_EQ(InflateStoredFile(stored3, 1 << 26, hive), 0);
             hive[hive.size() - 1] ^= 1;
             std::string stream;
             ASSERT_EQ(DeflateStoredFile(hive, stream), 0);
             testfiles::WriteText(stored(3), stream);
         }, 13},
        {"target inside the recovery folder",
         setIndex("CUSTOM_FILES", idText + ".1", "C:\\data\\RECOVERY\\duvidu.ini"), 13},
        {"registry file outside the recovery folder",
         setIndex("REGISTRY_FILES", idText + ".3", "C:\\tmp\\A$RHM00"), 13},
        {"registry file not named after its hive key",
         setIndex("REGISTRY_FILES", idText + ".3", "C:\\data\\RECOVERY\\A$RHM07"), 13},
        {"hive map with another root", setIndex("ASR_MAPS", "HM00", "HKEY_USERS\\SOFTWARE"), 13},
        {"hive map with two key names", setIndex("ASR_MAPS", "HM00", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tandelo"), 13},
        {"a system file entry", setIndex("NT_SYSTEM_FILES", idText + ".9", "C:\\WINDOWS\\win.ini"), 13},
    };
    const auto home = Snapshot(C("home"));
    const std::string machineBytes = testfiles::ReadText(machine_.DataFile());
    const std::string userBytes = testfiles::ReadText(user_.DataFile());
    const std::string settings = testfiles::ReadText(Recovery("duvidu.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const auto store = Snapshot(Recovery());
        EXPECT_EQ(RestoreBackup(id_, ".asr"), c.status);
        EXPECT_EQ(Snapshot(C("home")), home);
        EXPECT_EQ(testfiles::ReadText(machine_.DataFile()), machineBytes);
        EXPECT_EQ(testfiles::ReadText(user_.DataFile()), userBytes);
        EXPECT_EQ(testfiles::ReadText(Recovery("duvidu.ini")), settings);
        EXPECT_EQ(Snapshot(Recovery()), store);  // no temporary, no new undo set
        // Mend the damage for the next case.
        testfiles::WriteText(indexPath, index);
        testfiles::WriteText(stored(0), stored0);
        testfiles::WriteText(stored(3), stored3);
    }

    // The index file goes between the look-up and the restore: 8. Without it the look-up: 9.
    CConfigObject loaded(context);
    ASSERT_EQ(loaded.Load(id_, ".asr"), 0);
    std::filesystem::remove(indexPath);
    EXPECT_EQ(loaded.Restore(), kStatusFileNotFound);
    EXPECT_EQ(RestoreBackup(id_, ".asr"), kStatusUnknownId);
    EXPECT_EQ(Snapshot(C("home")), home);
}

TEST_F(Restore, AParentThatIsAFileFailsBeforeAnythingChanges) {
    Change();
    // The folder of b.txt cannot be made: a file stands where it would go.
    Write("home/ann/docs", "a file, not a folder");
    const auto home = Snapshot(C("home"));
    const std::string settings = testfiles::ReadText(Recovery("duvidu.ini"));
    EXPECT_NE(RestoreBackup(id_, ".asr"), 0);
    EXPECT_EQ(Snapshot(C("home")), home);
    EXPECT_EQ(testfiles::ReadText(Recovery("duvidu.ini")), settings);
    EXPECT_EQ(Value(machine_, "SOFTWARE\\Tandelo", "Server"), "b.example");
}

// The third of five targets cannot be renamed into place: the first two get their contents
// from before the restore back, the folders it made go, the undo set stays as it was.
TEST_F(Restore, AFailedRenamePutsBackWhatChanged) {
    for (const char* name : {"c.txt", "d.txt"}) Write(std::string("home/ann/") + name, name);
    Select(true, {"C:\\home\\ann\\a.txt", "C:\\home\\ann\\secret.txt", "C:\\home\\ann\\new\\e.txt",
                  "C:\\home\\ann\\c.txt", "C:\\home\\ann\\d.txt"});
    Write("home/ann/new/e.txt", "echo");
    CConfigObject five(context);
    ASSERT_EQ(five.Capture("five"), 0);
    ASSERT_EQ(RestoreBackup(id_, ".asr"), kStatusRestartNeeded);  // makes an undo set
    now += 100;
    const std::string undoBefore = Settings().ReadString("SALVANTO", "UndoCfgFile");

    Change();
    std::filesystem::remove_all(C("home/ann/new"));
    Write("home/ann/c.txt", "c changed");
    const auto home = Snapshot(C("home"));
    const std::string machineBytes = testfiles::ReadText(machine_.DataFile());
    files.failRenameInto = C("home/ann/new/e.txt");
    EXPECT_EQ(RestoreBackup(five.GetId(), ".asr"), 5);
    EXPECT_EQ(Snapshot(C("home")), home);
    EXPECT_FALSE(std::filesystem::exists(C("home/ann/new")));
    EXPECT_EQ(testfiles::ReadText(machine_.DataFile()), machineBytes);
    EXPECT_EQ(Settings().ReadString("SALVANTO", "UndoCfgFile"), undoBefore);
    EXPECT_EQ(Settings().ReadString("IDDIR_MAPS", "$_$_9999"), undoBefore);
}

}  // namespace
}  // namespace recovery
