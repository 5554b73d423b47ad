#include "plugins/filexfer/user/destination_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

namespace ftxuser {
namespace {

TEST(RerootPath, JoinsUnderTheFolderOrRefuses) {
    struct Case {
        const char* folder;
        const char* received;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"C:\\home\\ann\\In", "Reports\\q1.doc", "C:\\home\\ann\\In\\Reports\\q1.doc"},
        {"C:\\home\\ann\\In\\", "\\\\Reports\\q1.doc", "C:\\home\\ann\\In\\Reports\\q1.doc"},
        {"C:\\", "a.txt", "C:\\a.txt"},
        {"C:\\In", "..\\outside.txt", std::nullopt},
        {"C:\\In", "a\\..\\..\\outside.txt", std::nullopt},
        {"C:\\In", "a\\.\\b.txt", std::nullopt},
        {"C:\\In", "a\\\\b.txt", std::nullopt},           // an empty component
        {"C:\\In", "D:\\Reports\\q1.doc", std::nullopt},  // a drive inside the relative part
        {"C:\\In", "a\\b.txt:stream", std::nullopt},
        {"C:\\In", "", std::nullopt},
        {"", "a.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RerootPath(c.folder, c.received), c.expected) << c.folder << " + " << c.received;
    }
}

TEST(RerootPath, AResultThatDoesNotFitIsRefusedNeverCut) {
    const std::string folder = "C:\\" + std::string(200, 'f');
    const std::string fits(259 - folder.size() - 1, 'n');
    ASSERT_TRUE(RerootPath(folder, fits));
    EXPECT_EQ(RerootPath(folder, fits)->size(), 259u);
    EXPECT_FALSE(RerootPath(folder, fits + "x"));
}

TEST(TypedFolder, ValidationTable) {
    // The top folder of the temporary folder exists ("/tmp" of "/tmp").
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::string top = "/" + (++temp.begin())->string();
    struct Case {
        std::string typed;
        int messageId;
        std::string folder;
    };
    const Case cases[] = {
        {"tmp/x", 49, ""},                       // relative
        {"", 49, ""},
        {"//", 49, ""},                          // an empty component
        {top + "//x", 49, ""},
        {"/no-such-top-folder-" + std::to_string(::getpid()) + "/x", 210, ""},
        {top + "/a:b", 55, ""},
        {top + "/te?mp", 55, ""},
        {top + "/a\\b", 55, ""},
        {top + "/In/", 0, top + "/In"},          // a trailing slash is dropped
        {top + "/In", 0, top + "/In"},
        {"/", 0, "/"},                           // except on the root
    };
    for (const Case& c : cases) {
        const FolderCheck check = CheckTypedFolder(c.typed);
        EXPECT_EQ(check.messageId, c.messageId) << c.typed;
        EXPECT_EQ(check.folder, c.folder) << c.typed;
        if (c.messageId != 0) EXPECT_FALSE(DestinationMessage(c.messageId).empty());
    }
}

TEST(TypedFolder, Windows1252AndProposal) {
    EXPECT_TRUE(FitsWindows1252("Caf\xC3\xA9 \xE2\x82\xAC"));  // é and the euro sign
    EXPECT_FALSE(FitsWindows1252("\xE6\x97\xA5\xE6\x9C\xAC"));  // 日本
    EXPECT_FALSE(FitsWindows1252("\xFF"));                      // not UTF-8

    EXPECT_EQ(ProposedFolder("c:\\", "/home/ann"), "/home/ann");
    EXPECT_EQ(ProposedFolder("D:\\Reports\\q1.doc", "/home/ann"), "/home/ann/Reports/");
    EXPECT_EQ(ProposedFolder("D:\\Caf\xE9\\q1.doc", "/home/ann"), "/home/ann/Caf\xC3\xA9/");
    EXPECT_EQ(ProposedFolder("q1.doc", "/home/ann"), "/home/ann");
}

TEST(FolderProbe, CreatesOnlyANewFileAndLeavesTestTmpAlone) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("probe_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        std::FILE* f = std::fopen((folder / "test.tmp").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("the user's own", f);
        std::fclose(f);
    }
    EXPECT_TRUE(ProbeFolderWritable(folder.string()));
    // Only test.tmp remains, with its bytes.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"test.tmp"});
    EXPECT_EQ(std::filesystem::file_size(folder / "test.tmp"), 14u);

    EXPECT_FALSE(ProbeFolderWritable((folder / "missing").string()));
    if (::geteuid() != 0) {  // root writes into a read-only folder anyway
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
        EXPECT_FALSE(ProbeFolderWritable(folder.string()));
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ftxuser
