// Making backups on real files and a real registry store, and listing and finding them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/config_list.h"
#include "plugins/recovery/store/config_object.h"
#include "plugins/recovery/store/stored_file.h"
#include "plugins/recovery/store/tests/store_fixture.h"

namespace recovery {
namespace {

using testing::ModeOf;

// A raw deflate made here with zlib at the stored-file parameters, to compare with the store's.
std::string ReferenceDeflate(const std::string& data) {
    // The negative window size makes zlib write a raw stream with a 32 KiB window and no zlib
    // header or checksum. Level, window, memory level and strategy all shape the output, so they
    // must match the store's for the byte comparison to hold.
    z_stream z {};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can reach
    // Z_STREAM_END; the surplus is cut off by total_out afterwards.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// gzip's own reader on the stored stream wrapped in a gzip header and trailer.
std::string GunzipStored(const std::filesystem::path& stored, const std::string& expected,
                         const std::filesystem::path& scratch) {
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end. The third byte, 8, names deflate as the method, and the zero flags byte says that no
    // file name or other extra field follows.
    std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gz += testfiles::ReadText(stored);
    // Appends the lowest byte first, as gzip's trailer needs, whatever the byte order of the
    // machine: 0x01020304 becomes 04 03 02 01.
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) gz.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The checksum and the length below are taken from the expected contents, not from the stored
    // file. gzip compares them with what it expands, so a stream holding other data makes the
    // command fail.
    put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(expected.data()),
                                           static_cast<uInt>(expected.size()))));
    put32(static_cast<std::uint32_t>(expected.size()));
    testfiles::WriteText(scratch / "s.gz", gz);
    const std::string command = "gzip -dc '" + (scratch / "s.gz").string() + "' > '" +
                                (scratch / "s.out").string() + "'";
    // The marker text differs from each expected content, so a failing gzip shows up as a failed
    // comparison in the caller.
    if (std::system(command.c_str()) != 0) return "<gzip failed>";
    return testfiles::ReadText(scratch / "s.out");
}

// Joins the test framework's fixture with the store's own, which supplies the folders, clock,
// registry and file hooks the tests use. The framework makes a new object for each test, so no
// backup or clock change carries over.
class Capture : public ::testing::Test, public testing::StoreFixture {
  protected:
    // Gives the machine root three top-level keys and the account's root one value, the least that
    // shows which subtrees are saved and how they are numbered.
    void SetUp() override {
        platform::RegistryStore machine(platform::RootKey::LocalMachine);
        ASSERT_EQ(machine.SetString("SOFTWARE\\Tandelo", "Server", "a.example"), 0);
        ASSERT_EQ(machine.SetNumber("SYSTEM\\Setup", "Mode", 2), 0);
        // This key must not be saved, yet it takes a number: it comes first in the store's order
        // and uses up HM00, which is why SOFTWARE appears as HM01 and SYSTEM as HM02.
        ASSERT_EQ(machine.CreateKey("Clone"), 0);
        platform::RegistryStore user(platform::RootKey::CurrentUser);
        ASSERT_EQ(user.SetString("Software\\Halvern", "Name", "Ann"), 0);
    }

    // Opens the index from disk on each call, so the checks see what was written and not what the
    // backup object remembers.
    platform::IniFile Index(const CConfigObject& backup) { return platform::IniFile(backup.GetIndexPath()); }
};

TEST_F(Capture, RegistryAndCustomFilesGoIntoOneIndex) {
    // 5 MiB of zeros with a pseudo-random byte at every seventh place: large enough to need many
    // blocks, and neither trivial nor impossible to compress. The fixed seed gives the same data
    // on each run.
    std::string big(5u << 20, '\0');
    std::mt19937 random(3);
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(random());
    Write("files/empty.txt", "");
    Write("files/big.bin", big);
    // The name on disk is UTF-8, two bytes for each accented letter, while the selected path below
    // spells the same letters with one byte each (\xe9, \xe0). The capture has to convert the path
    // to find the file, but the index must keep the one-byte spelling.
    Write("files/caf\xc3\xa9 d\xc3\xa9j\xc3\xa0.ini", "[x]\r\na=1\r\n");
    Select(true, {"C:\\files\\empty.txt", "c:\\files\\big.bin", "C:\\files\\caf\xe9 d\xe9j\xe0.ini"});
    now = 1765987654;  // its last eight digits: 65987654

    CConfigObject backup(context);
    ASSERT_EQ(backup.Capture("Weekly"), 0) << backup.GetLastLog();
    // The ID is a number made of the DateID's last eight digits, and it names the index and the
    // stored files; the header keeps the full ten digits.
    EXPECT_EQ(backup.GetId(), 65987654u);
    EXPECT_EQ(backup.GetIndexPath(), Recovery("$_$_0000/65987654.asr"));
    EXPECT_EQ(backup.GetIndexPathText(), "C:\\data\\RECOVERY\\$_$_0000\\65987654.asr");

    auto index = Index(backup);
    EXPECT_EQ(index.ReadString("HEADER", "Note"), "Weekly");
    EXPECT_EQ(index.ReadString("HEADER", "DateID"), "1765987654");
    // The custom files first, in their order, then the saved subtrees.
    EXPECT_EQ(index.ReadSection("CUSTOM_FILES"),
              (std::vector<platform::IniEntry>{{"65987654.0", "C:\\files\\empty.txt"},
                                               {"65987654.1", "c:\\files\\big.bin"},
                                               {"65987654.2", "C:\\files\\caf\xe9 d\xe9j\xe0.ini"}}));
    // The machine root's top-level keys in the store's order, "Clone" passed over but counted,
    // then the account's root.
    EXPECT_EQ(index.ReadSection("ASR_MAPS"),
              (std::vector<platform::IniEntry>{{"HM01", "HKEY_LOCAL_MACHINE\\SOFTWARE"},
                                               {"HM02", "HKEY_LOCAL_MACHINE\\SYSTEM"},
                                               {"HU00", "HKEY_USERS\\ann"}}));
    // Stored files share one running number: the three custom files take .0 to .2, so the subtrees
    // go on with .3 to .5. The same key in the next section names the live data file that the
    // subtree came from, and both machine subtrees share one.
    EXPECT_EQ(index.ReadSection("REGISTRY_FILES"),
              (std::vector<platform::IniEntry>{{"65987654.3", "C:\\data\\RECOVERY\\A$RHM01"},
                                               {"65987654.4", "C:\\data\\RECOVERY\\A$RHM02"},
                                               {"65987654.5", "C:\\data\\RECOVERY\\A$RHU00"}}));
    EXPECT_EQ(index.ReadSection("REGISTER_DATA_FILES"),
              (std::vector<platform::IniEntry>{{"65987654.3", "C:\\reg\\machine\\registry.dat"},
                                               {"65987654.4", "C:\\reg\\machine\\registry.dat"},
                                               {"65987654.5", "C:\\reg\\user\\registry.dat"}}));

    // The position in this list is the stored file's number, so the order must follow the
    // selection: empty, big, accented name.
    const std::vector<std::string> contents = {"", big, "[x]\r\na=1\r\n"};
    for (std::size_t n = 0; n < contents.size(); ++n) {
        SCOPED_TRACE(n);
        const auto stored = Recovery("$_$_0000/65987654." + std::to_string(n));
        // Two separate checks: the bytes equal what zlib gives for the same parameters, and an
        // independent reader can expand them back to the contents.
        EXPECT_EQ(testfiles::ReadText(stored), ReferenceDeflate(contents[n]));
        EXPECT_EQ(GunzipStored(stored, contents[n], dir_.Path()), contents[n]);
        EXPECT_EQ(ModeOf(stored), 0600u);
    }
    EXPECT_EQ(ModeOf(Recovery()), 0700u);
    EXPECT_EQ(ModeOf(Recovery("$_$_0000")), 0700u);
    EXPECT_EQ(ModeOf(backup.GetIndexPath()), 0600u);
    EXPECT_EQ(ModeOf(Recovery("duvidu.ini")), 0600u);
    EXPECT_EQ(Settings().ReadString("IDDIR_MAPS", "$_$_0000"), "65987654");
    EXPECT_EQ(Settings().ReadString("SALVANTO", "ControlsDir"), "C:\\opt\\tandelo");
    // No saved subtree is left behind.
    for (const auto& item : std::filesystem::directory_iterator(Recovery()))
        EXPECT_NE(item.path().filename().string().rfind("A$R", 0), 0u) << item.path();
}

TEST_F(Capture, RootsThatCannotBeWrittenOrTheSystemAccountSaveLess) {
    Select(true, {});
    // With the machine root not writable the capture still succeeds, but it saves the account's
    // subtree alone.
    registry.machineWritable = false;
    CConfigObject userOnly(context);
    ASSERT_EQ(userOnly.Capture("user only"), 0);
    EXPECT_EQ(Index(userOnly).ReadSection("ASR_MAPS"),
              (std::vector<platform::IniEntry>{{"HU00", "HKEY_USERS\\ann"}}));

    registry.machineWritable = true;
    registry.account = "SYSTEM";
    // Moves the clock on so that the second backup has a DateID of its own without relying on the
    // same-second rule.
    ++now;
    CConfigObject system(context);
    ASSERT_EQ(system.Capture("as system"), 0);
    const auto maps = Index(system).ReadSection("ASR_MAPS");
    // Running as the system account drops the HU00 entry, so only HM01 and HM02 are left.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps.back().first, "HM02");
}

TEST_F(Capture, NothingToSaveEndsElevenAndKeepsTheHeader) {
    // The registry is switched off and the one selected file does not exist, so both sources of a
    // backup come up empty.
    Select(false, {"C:\\missing.txt"});
    CConfigObject backup(context);
    EXPECT_EQ(backup.Capture("empty"), kStatusNothingToSave);
    EXPECT_EQ(Index(backup).ReadString("HEADER", "Note"), "empty");
    EXPECT_EQ(Index(backup).ReadString("HEADER", "DateID"), std::to_string(now));
    const auto log = platform::IniFile(Recovery("DuvIdu.Log")).ReadSection("Rescueagent Control");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().second, "Found no files to back up. ( RC = 11 )");
    EXPECT_EQ(log.back().first.back(), '<');
}

// A FIFO (which must not block), a device, a folder and the store's own files are left out,
// each with a log entry naming it; the system names add nothing.
TEST_F(Capture, OnlyRegularFilesOutsideTheStoreAreTaken) {
    Write("keep.txt", "kept");
    // Opening a FIFO for reading waits for a writer, and none ever comes here. A capture that
    // opened it in the ordinary way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(C("pipe").c_str(), 0600), 0);
    // A link to an endless device: a capture that followed it and read to the end would never
    // finish.
    std::filesystem::create_symlink("/dev/zero", C("zero"));
    std::filesystem::create_directories(C("folder"));
    std::filesystem::create_directories(Recovery());
    testfiles::WriteText(Recovery("own.txt"), "store's own");
    for (const std::string path : {"C:\\pipe", "C:\\zero", "C:\\folder",
                                   "C:\\data\\RECOVERY\\own.txt", "C:\\data\\RECOVERY\\duvidu.ini"}) {
        SCOPED_TRACE(path);
        // Each unwanted path is paired with one good file. Without it the capture would have
        // nothing to save and end with that status, which would hide whether the path itself was
        // passed over.
        Select(false, {path, "C:\\keep.txt"});
        Settings().WriteString("NT_SYSTEM_FILES", "File0", "win.ini");
        Settings().WriteString("NT_SYSTEM_FILES", "File1", "notes.txt");
        // Gives each pass its own ID, so the index opened below belongs to this pass.
        now += 10;
        CConfigObject backup(context);
        ASSERT_EQ(backup.Capture("mixed"), 0);
        platform::IniFile index(backup.GetIndexPath());
        // The good file is second in the selection but is stored as .0: a file that is left out
        // uses up no number.
        EXPECT_EQ(index.ReadSection("CUSTOM_FILES"),
                  (std::vector<platform::IniEntry>{{FormatId(backup.GetId()) + ".0", "C:\\keep.txt"}}));
        EXPECT_TRUE(index.ReadSection("NT_SYSTEM_FILES").empty());
        const auto log = platform::IniFile(Recovery("DuvIdu.Log")).ReadSection("Rescueagent Control");
        bool named = false;
        // Looks through the whole log, since the entry for the skipped path need not be the last.
        // The path differs in each pass, so an entry from an earlier pass cannot satisfy this one.
        for (const auto& [key, value] : log) named = named || value.find(path) != std::string::npos;
        EXPECT_TRUE(named);
    }
}

// Folder numbers come from the registered keys: with 0000 and 0002 taken, the first backup fills
// the gap at 0001 and the second goes to 0003. The two keys have no folders on disk, so the key
// alone reserves a number.
TEST_F(Capture, IdsFoldersNotesAndTheInitialBackup) {
    Write("a.txt", "a");
    Select(false, {"C:\\a.txt"});
    std::filesystem::create_directories(Recovery());
    auto settings = Settings();
    settings.WriteString("IDDIR_MAPS", "$_$_0000", "11111111");
    settings.WriteString("IDDIR_MAPS", "$_$_0002", "22222222");
    now = 1700000123;  // last eight digits 00000123

    // One character longer than the 30 that a loaded description keeps. The index stores all 31,
    // and the cut happens only when the backup is loaded, as the end of this test shows.
    const std::string note31 = "abcdefghijklmnopqrstuvwxyz01234";
    CConfigObject first(context);
    ASSERT_EQ(first.Capture(note31), 0);
    EXPECT_EQ(first.GetFolderNumber(), 1);
    EXPECT_EQ(first.GetIndexPath(), Recovery("$_$_0001/00000123.asr"));
    EXPECT_TRUE(std::filesystem::exists(Recovery("$_$_0001/00000123.0")));
    EXPECT_EQ(Index(first).ReadString("HEADER", "Note"), note31);

    // In the same second: the next second's DateID, so that the IDs differ.
    CConfigObject second(context);
    // The capitals differ from one word to the next, yet the backup is still recorded as the
    // initial one. The setting holds its full DateID, not the eight-digit ID.
    ASSERT_EQ(second.Capture("INITIAL configuration BACKUP"), 0);
    EXPECT_EQ(second.GetDateId(), 1700000124);
    EXPECT_EQ(second.GetFolderNumber(), 3);
    EXPECT_EQ(Settings().ReadString("SALVANTO", "InitialCfgFile"), "1700000124");

    CConfigObject loaded(context);
    // IDs are passed as plain numbers, so 123 has to be padded to 00000123 to find the index file.
    ASSERT_EQ(loaded.Load(123, ".asr"), 0);
    EXPECT_EQ(loaded.GetDescription(), note31.substr(0, 30));
    EXPECT_EQ(loaded.GetDateId(), 1700000123);
}

// The three backups get the IDs 65980000, 65980010 and 65980020 in folders 0000 to 0002. Two are
// then disturbed by hand, to show that the list follows the registered keys and not a fixed run of
// folders or intact index files.
TEST_F(Capture, TheListFindsEveryRegisteredBackupNewestFirst) {
    Write("a.txt", "a");
    Select(false, {"C:\\a.txt"});
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        now = 1765980000 + 10 * i;
        CConfigObject backup(context);
        ASSERT_EQ(backup.Capture("b" + std::to_string(i)), 0);
        ids.push_back(backup.GetId());
    }
    // Folder 0015 holds the only backup once the others' keys are gone (MaxConfigs 10).
    auto settings = Settings();
    // The folder and its key must move together: the look-up goes through the key, so renaming the
    // folder alone would leave the backup registered under a folder that is gone.
    std::filesystem::rename(Recovery("$_$_0001"), Recovery("$_$_0015"));
    settings.DeleteKey("IDDIR_MAPS", "$_$_0001");
    settings.WriteString("IDDIR_MAPS", "$_$_0015", FormatId(ids[1]));
    // The backup in folder 0002 loses its index file by hand.
    std::filesystem::remove(Recovery("$_$_0002/" + FormatId(ids[2]) + ".asr"));

    CConfigList list(context);
    ASSERT_EQ(list.Items().size(), 3u);
    // The order is by DateID. The backup at second 10 comes before the one at second 0, and the
    // third, although it has the highest ID, goes last because its DateID cannot be read and
    // counts as 0.
    EXPECT_EQ(list.Items()[0]->GetId(), ids[1]);
    EXPECT_EQ(list.Items()[0]->GetDescription(), "b1");
    EXPECT_EQ(list.Items()[1]->GetId(), ids[0]);
    EXPECT_EQ(list.Items()[2]->GetId(), ids[2]);
    EXPECT_EQ(list.Items()[2]->GetDateId(), 0);

    CConfigObject found(context);
    EXPECT_EQ(found.Load(ids[1], ".asr"), 0);
    EXPECT_EQ(found.GetFolderNumber(), 15);

    // An unknown ID: 9, and no folder appears.
    const auto before = std::distance(std::filesystem::directory_iterator(Recovery()), {});
    CConfigObject unknown(context);
    EXPECT_EQ(unknown.Load(424242, ".asr"), kStatusUnknownId);
    // The number of entries in the recovery folder is unchanged, so a failed look-up creates
    // nothing there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Recovery()), {}), before);

    // The backup without its index file can still be deleted: folder and key go.
    CConfigObject damaged(context);
    // The load fails, but the object must keep the ID and the folder it found through the key,
    // because the delete that follows has nothing else to go by.
    EXPECT_EQ(damaged.Load(ids[2], ".asr"), kStatusUnknownId);
    EXPECT_EQ(damaged.Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(Recovery("$_$_0002")));
    EXPECT_FALSE(Settings().Lookup("IDDIR_MAPS", "$_$_0002").has_value());
}

TEST_F(Capture, RenameAndDelete) {
    Write("a.txt", "a");
    Select(false, {"C:\\a.txt"});
    CConfigObject initial(context);
    ASSERT_EQ(initial.Capture(std::string(kInitialBackupText)), 0);
    const std::string indexBefore = testfiles::ReadText(initial.GetIndexPath());

    CConfigObject renamed(context);
    ASSERT_EQ(renamed.Load(initial.GetId(), ".asr"), 0);
    // The refusal must come before any write, so the index is compared byte for byte with the text
    // read earlier.
    EXPECT_EQ(renamed.Rename("other"), kStatusInitialBackup);
    EXPECT_EQ(testfiles::ReadText(initial.GetIndexPath()), indexBefore);

    // The initial backup can be deleted: index, stored files, folder and key go.
    EXPECT_EQ(renamed.Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(Recovery("$_$_0000")));
    EXPECT_FALSE(Settings().Lookup("IDDIR_MAPS", "$_$_0000").has_value());

    ++now;
    CConfigObject plain(context);
    ASSERT_EQ(plain.Capture("plain"), 0);
    // A second object does the renaming, as a later run of the program would, and the new note is
    // then read from the first one's index path.
    CConfigObject again(context);
    ASSERT_EQ(again.Load(plain.GetId(), ".asr"), 0);
    EXPECT_EQ(again.Rename("new name"), 0);
    EXPECT_EQ(Index(plain).ReadString("HEADER", "Note"), "new name");
}

TEST_F(Capture, ADiskFullLeavesNoHalfWrittenStoredFile) {
    Write("a.txt", std::string(100000, 'a'));
    Select(false, {"C:\\a.txt"});
    // The failure is aimed at one file by name. This works because the ID follows from the clock:
    // with now fixed, the first stored file's name is known before the capture starts.
    files.diskFullFor = FormatId(IdOfDateId(now)) + ".0";
    CConfigObject backup(context);
    EXPECT_EQ(backup.Capture("full"), 112);
    // The index may stay behind, but a stored file cut short must not, as it could be taken for a
    // whole one.
    for (const auto& item : std::filesystem::directory_iterator(Recovery("$_$_0000")))
        EXPECT_EQ(item.path().extension(), ".asr") << item.path();
}

}  // namespace
}  // namespace recovery
