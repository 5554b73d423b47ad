/*
 * Checks the list of files to back up: how it is filled from the settings file or from built-in
 * defaults, kept in index order, and written back. An entry is an index, a path and a kind, where
 * 1 stands for a system file and 2 for a custom file. Loading sorts both sections into one list,
 * while writing handles each section by itself and numbers its lines anew. The tests use real
 * settings files in temporary folders and check failed writes as well as good ones.
 */
#include "plugins/recovery/store/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/tests/temp_dir.h"
#include "plugins/recovery/store/store_paths.h"
#include "plugins/recovery/store/tests/text_files.h"

namespace recovery {
namespace {

using platform::testing::TempDir;
using testfiles::ReadText;
using testfiles::WriteText;

// One settings text and the list it must give. The text is a std::string and not a literal pointer
// because one case builds its path at run time.
struct LoadCase {
    const char* name;
    PcFamily family;
    std::string settings;
    std::vector<CFileEntry> expected;
};

TEST(FileListLoad, ReadsBothSectionsInIndexOrder) {
    // 303 characters in all, of which the loader keeps the first 259, so the expected path is the
    // drive prefix and 256 of the x's.
    const std::string longPath = "C:\\" + std::string(300, 'x');
    const LoadCase cases[] = {
        {"known names take their default index", PcFamily::WindowsNt,
         "[NT_SYSTEM_FILES]\r\nFile0=boot.ini\r\nFile1=win.ini\r\n",
         {{0, "win.ini", 1}, {4, "boot.ini", 1}}},
        {"a name outside the table goes after an equal index", PcFamily::WindowsNt,
         "[NT_SYSTEM_FILES]\r\nFile0=myapp.ini\r\nFile1=win.ini\r\n",
         {{0, "myapp.ini", 1}, {0, "win.ini", 1}}},
        {"a name outside the table after win.ini", PcFamily::WindowsNt,
         "[NT_SYSTEM_FILES]\r\nFile0=win.ini\r\nFile1=myapp.ini\r\n",
         {{0, "win.ini", 1}, {0, "myapp.ini", 1}}},
        {"names match without regard to case and take the table's spelling",
         PcFamily::WindowsNt, "[NT_SYSTEM_FILES]\r\nFile0=CONFIG.NT\r\n",
         {{3, "config.nt", 1}}},
        {"the other family's names are not in the table", PcFamily::WindowsNt,
         "[NT_SYSTEM_FILES]\r\nFile0=msdos.sys\r\n", {{0, "msdos.sys", 1}}},
        {"the 9x family reads its own section", PcFamily::Windows9x,
         "[NT_SYSTEM_FILES]\r\nFile0=boot.ini\r\n[9X_SYSTEM_FILES]\r\nFile0=msdos.sys\r\n",
         {{5, "msdos.sys", 1}}},
        {"a lower-case drive letter is made upper case", PcFamily::WindowsNt,
         "[CUSTOM_FILES]\r\nFile0=c:\\data\\a.txt\r\nFile1=\\\\server\\share\\b.txt\r\n",
         {{0, "C:\\data\\a.txt", 2}, {1, "\\\\server\\share\\b.txt", 2}}},
        {"system files come before custom files of the same index", PcFamily::WindowsNt,
         "[CUSTOM_FILES]\r\nFile0=C:\\a\r\n[NT_SYSTEM_FILES]\r\nFile0=system.ini\r\n",
         {{0, "C:\\a", 2}, {1, "system.ini", 1}}},
        {"the reader stops at the first empty value", PcFamily::WindowsNt,
         "[CUSTOM_FILES]\r\nFile0=C:\\a\r\nFile1=\r\nFile2=C:\\c\r\n", {{0, "C:\\a", 2}}},
        {"the reader stops at the first missing key", PcFamily::WindowsNt,
         "[CUSTOM_FILES]\r\nfile0=C:\\a\r\nFile2=C:\\c\r\n", {{0, "C:\\a", 2}}},
        {"a value is read to at most 259 characters", PcFamily::WindowsNt,
         "[CUSTOM_FILES]\r\nFile0=" + longPath + "\r\n", {{0, longPath.substr(0, 259), 2}}},
        {"a file without the sections is an empty list", PcFamily::WindowsNt,
         "[SALVANTO]\r\nAutoSave=1\r\n", {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one case's settings from reaching the next.
        TempDir dir;
        WriteText(SettingsPath(dir.Path()), c.settings);
        CFileList list(dir.Path(), c.family);
        list.Load();
        EXPECT_EQ(list.Entries(), c.expected);
    }
}

TEST(FileListLoad, MissingSettingsFileIsEmptyAndLoadReplacesTheList) {
    TempDir dir;
    CFileList list(dir.Path());
    // Fills the list first, so that an empty result proves that Load drops the old entries even
    // when there is no file to read. The last check shows that reading does not create the file.
    list.FillDefaults();
    list.Load();
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath(dir.Path())));
}

TEST(FileList, DefaultsOfEachFamily) {
    // The folder does not exist, which does no harm here: the defaults are built in and need no
    // settings file. With no family given the list uses the NT one.
    CFileList nt("/nonexistent");
    nt.FillDefaults();
    EXPECT_EQ(nt.Entries(), (std::vector<CFileEntry>{{0, "win.ini", 1},
                                                     {1, "system.ini", 1},
                                                     {2, "autoexec.nt", 1},
                                                     {3, "config.nt", 1},
                                                     {4, "boot.ini", 1}}));
    EXPECT_TRUE(nt.IsNt5OrLater());
    EXPECT_FALSE(nt.IsWindows9x());

    // The two families share only the first two names, and from index 2 on the same number means a
    // different file. An index therefore has a meaning only together with its family.
    CFileList old("/nonexistent", PcFamily::Windows9x);
    old.FillDefaults();
    EXPECT_EQ(old.Entries(), (std::vector<CFileEntry>{{0, "win.ini", 1},
                                                      {1, "system.ini", 1},
                                                      {2, "protocol.ini", 1},
                                                      {3, "autoexec.bat", 1},
                                                      {4, "config.sys", 1},
                                                      {5, "msdos.sys", 1}}));
    EXPECT_FALSE(old.IsNt4OrLater());
}

// A new entry goes after those with an equal or lower index, so equal ones keep the order in which
// they were added. Here c(3), a(1), d(3), B.txt(2), a2(1) end up as a, a2, B.txt, c, d.
TEST(FileList, AddKeepsIndexOrderAndFindIgnoresCase) {
    CFileList list("/nonexistent");
    list.AddEntry(3, "c", 2);
    list.AddEntry(1, "a", 2);
    list.AddEntry(3, "d", 2);
    list.AddEntry(CFileEntry{2, "B.txt", 2});
    list.AddEntry(1, "a2", 2);
    std::vector<std::string> paths;
    for (const CFileEntry& entry : list.Entries()) paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a2", "B.txt", "c", "d"}));

    // Must stop the test on null, since the next line reads through the returned pointer.
    ASSERT_NE(list.FindByName("b.TXT"), nullptr);
    EXPECT_EQ(list.FindByName("b.TXT")->index, 2);
    EXPECT_EQ(list.FindByName("e"), nullptr);
}

TEST(FileListWrite, WritesWholeSectionsAndReadsThemBack) {
    TempDir dir;
    const auto settings = SettingsPath(dir.Path());
    // The old system section has three lines and the new one will have two, so a writer that only
    // replaced keys one by one would leave File2 behind.
    WriteText(settings,
              "[SALVANTO]\r\nAutoSave=2\r\n[NT_SYSTEM_FILES]\r\nFile0=a\r\nFile1=b\r\nFile2=c\r\n"
              "[CUSTOM_FILES]\r\nFile0=C:\\old\r\n");

    CFileList system(dir.Path());
    // Added out of order and with a gap on purpose. The lines are written in index order and
    // numbered without gaps, so boot.ini becomes File1; its 4 is not stored and comes back from
    // the table on loading.
    system.AddEntry(4, "boot.ini", 1);
    system.AddEntry(0, "win.ini", 1);
    ASSERT_EQ(system.WriteSystemSection(), 0);

    CFileList custom(dir.Path());
    // The lower-case drive letter goes in as given and must come out as C: in the file.
    custom.AddEntry(0, "c:\\data\\a.txt", 2);
    custom.AddEntry(1, "C:\\data\\b c.txt", 2);
    ASSERT_EQ(custom.WriteCustomSection(), 0);

    // The old File2 is gone, the other section is untouched.
    platform::IniFile file(settings);
    EXPECT_EQ(file.ReadSection("NT_SYSTEM_FILES"),
              (std::vector<platform::IniEntry>{{"File0", "win.ini"}, {"File1", "boot.ini"}}));
    EXPECT_EQ(file.ReadSection("CUSTOM_FILES"),
              (std::vector<platform::IniEntry>{{"File0", "C:\\data\\a.txt"},
                                               {"File1", "C:\\data\\b c.txt"}}));
    EXPECT_EQ(file.ReadInt("SALVANTO", "AutoSave", 0), 2);

    CFileList loaded(dir.Path());
    loaded.Load();
    // Both sections merge by index: win.ini and a.txt both have 0, and the system file comes
    // first; b c.txt follows with 1 and boot.ini with 4.
    EXPECT_EQ(loaded.Entries(), (std::vector<CFileEntry>{{0, "win.ini", 1},
                                                         {0, "C:\\data\\a.txt", 2},
                                                         {1, "C:\\data\\b c.txt", 2},
                                                         {4, "boot.ini", 1}}));
}

TEST(FileListWrite, EmptyListDeletesItsSection) {
    TempDir dir;
    const auto settings = SettingsPath(dir.Path());
    WriteText(settings, "[CUSTOM_FILES]\r\nFile0=C:\\a\r\n[IDDIR_MAPS]\r\n$_$_0000=00000001\r\n");
    CFileList empty(dir.Path());
    ASSERT_EQ(empty.WriteCustomSection(), 0);
    // The whole text is compared, so the section header has to go too, and the section after it
    // must stay as it was.
    EXPECT_EQ(ReadText(settings), "[IDDIR_MAPS]\r\n$_$_0000=00000001\r\n");

    // Deleting a section that is not there succeeds.
    ASSERT_EQ(empty.WriteSystemSection(), 0);
    EXPECT_EQ(ReadText(settings), "[IDDIR_MAPS]\r\n$_$_0000=00000001\r\n");
}

// Covers two causes of failure, a folder that cannot exist and a path that cannot be stored, which
// must give the same status.
TEST(FileListWrite, FailedWriteAnswersSixAndChangesNothing) {
    TempDir dir;
    // A recovery folder under a regular file cannot be written, whoever runs the test.
    WriteText(dir / "plain", "x");
    CFileList blocked(dir / "plain" / "RECOVERY");
    blocked.AddEntry(0, "C:\\a", 2);
    EXPECT_EQ(blocked.WriteCustomSection(), CFileList::kStatusWriteFailed);
    EXPECT_EQ(blocked.WriteSystemSection(), CFileList::kStatusWriteFailed);

    // A path that a settings line cannot hold is refused and the file stays as it was.
    const auto settings = SettingsPath(dir.Path());
    const std::string before = "[CUSTOM_FILES]\r\nFile0=C:\\keep\r\n";
    WriteText(settings, before);
    CFileList broken(dir.Path());
    // Written as it stands, this path would break into two lines, File0=C:\a and
    // File1=C:\injected, and the next load would list a file that nobody added.
    broken.AddEntry(0, "C:\\a\r\nFile1=C:\\injected", 2);
    EXPECT_EQ(broken.WriteCustomSection(), CFileList::kStatusWriteFailed);
    // The refusal has to come before the old section is removed, or the entry already stored would
    // be lost.
    EXPECT_EQ(ReadText(settings), before);
}

}  // namespace
}  // namespace recovery
