// The file operations below a chosen folder: no symbolic link inside it leads outside, not
// even one swapped in while files are being made; paths elsewhere work as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/file_ops.h"
#include "plugins/filexfer/engine/tests/rfo_fixture.h"

namespace ftx {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteFile;

class BeneathFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(in_);
        fs::create_directories(out_);
        WriteFile(out_ / "secret.txt", "secret");
        ::chmod((out_ / "secret.txt").c_str(), 0600);
        fs::create_directory_symlink(out_, in_ / "away");
        fs::create_symlink(out_ / "secret.txt", in_ / "secret-link");
        files_.SetFolder(in_.string() + "/");
    }
    std::string In(const std::string& rel) const { return (in_ / rel).string(); }

    platform::testing::TempDir dir_;
    fs::path in_ = dir_.Path() / "chosen";
    fs::path out_ = dir_.Path() / "outside";
    BeneathFileOps files_;
};

TEST_F(BeneathFiles, LinksBelowTheFolderLeadNowhere) {
    int fd = -1;
    // Through a linked folder: every kind of call fails, and nothing outside changes.
    EXPECT_NE(files_.CreateExclusive(In("away/new.txt"), 0644, fd), 0);
    EXPECT_NE(files_.MakeDir(In("away/newdir"), 0755), 0);
    EXPECT_NE(files_.OpenRead(In("away/secret.txt"), fd), 0);
    FileFacts facts;
    EXPECT_NE(files_.Stat(In("away/secret.txt"), facts), 0);
    std::vector<std::string> names;
    EXPECT_NE(files_.ListDir(In("away"), names), 0);
    WriteFile(in_ / "mine.txt", "mine");
    EXPECT_NE(files_.Rename(In("mine.txt"), In("away/mine.txt"), false), 0);
    EXPECT_NE(files_.Unlink(In("away/secret.txt")), 0);
    // A link as the last component: read as the link, never through it.
    EXPECT_NE(files_.OpenRead(In("secret-link"), fd), 0);
    ASSERT_EQ(files_.Stat(In("secret-link"), facts), 0);
    EXPECT_TRUE(facts.isLink);
    files_.Chmod(In("secret-link"), 0444);
    // Replacing the link by a file replaces the link, not what it points to.
    ASSERT_EQ(files_.CreateExclusive(In("new.txt"), 0644, fd), 0);
    ::close(fd);
    ASSERT_EQ(files_.Rename(In("new.txt"), In("secret-link"), false), 0);
    EXPECT_FALSE(fs::is_symlink(in_ / "secret-link"));

    EXPECT_EQ(ReadAll(out_ / "secret.txt"), "secret");
    EXPECT_EQ(fs::status(out_ / "secret.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    names.clear();
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(ReadAll(in_ / "mine.txt"), "mine");
}

TEST_F(BeneathFiles, RealFoldersBelowAndPathsElsewhereWork) {
    int fd = -1;
    ASSERT_EQ(files_.MakeDir(In("a"), 0755), 0);
    ASSERT_EQ(files_.MakeDir(In("a/b"), 0755), 0);
    ASSERT_EQ(files_.CreateExclusive(In("a/b/f.txt"), 0644, fd), 0);
    const std::string text = "hello";
    ASSERT_EQ(files_.WriteAt(fd, 0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0);
    files_.Close(fd);
    ASSERT_EQ(files_.Rename(In("a/b/f.txt"), In("a/g.txt"), true), 0);
    std::vector<std::string> names;
    ASSERT_EQ(files_.ListDir(In("a"), names), 0);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(ReadAll(in_ / "a/g.txt"), "hello");
    EXPECT_EQ(files_.SyncDir(In("a")), 0);
    // ".." never climbs out.
    EXPECT_NE(files_.CreateExclusive(In("a/../../outside/x.txt"), 0644, fd), 0);
    // Outside the folder a link is an ordinary path, as for the plain local file system.
    ASSERT_EQ(files_.OpenRead((dir_.Path() / "via").string(), fd), ENOENT);
    fs::create_symlink(out_ / "secret.txt", dir_.Path() / "via");
    ASSERT_EQ(files_.OpenRead((dir_.Path() / "via").string(), fd), 0);
    files_.Close(fd);
    // Without a folder, nothing is confined.
    files_.SetFolder({});
    ASSERT_EQ(files_.OpenRead(In("secret-link"), fd), 0);
    files_.Close(fd);
}

TEST_F(BeneathFiles, ALinkSwappedInWhileFilesAreMadeLeadsNowhere) {
    // One thread keeps turning "d" into a link to the outside folder and back; the other makes
    // files in "d". Whatever the timing, none lands outside.
    std::atomic<bool> stop = false;
    fs::create_directories(in_ / "real");
    std::thread swapper([&] {
        std::error_code ignored;
        while (!stop) {
            fs::remove_all(in_ / "d", ignored);
            fs::create_directory_symlink(in_ / "real", in_ / "d", ignored);
            fs::remove_all(in_ / "d", ignored);
            fs::create_directory_symlink(out_, in_ / "d", ignored);
            fs::remove_all(in_ / "d", ignored);
            fs::create_directory(in_ / "d", ignored);
        }
    });
    int made = 0;
    for (int i = 0; i < 4000; ++i) {
        int fd = -1;
        if (files_.CreateExclusive(In("d/f" + std::to_string(i)), 0644, fd) == 0) {
            ++made;
            files_.Close(fd);
        }
        files_.MakeDir(In("d/g" + std::to_string(i)), 0755);
    }
    stop = true;
    swapper.join();
    std::size_t outside = 0;
    for (const auto& e : fs::directory_iterator(out_)) outside += e.path().filename() != "secret.txt";
    EXPECT_EQ(outside, 0u);
    std::size_t viaLink = 0;
    for (const auto& e : fs::directory_iterator(in_ / "real")) viaLink += 1, (void)e;
    EXPECT_EQ(viaLink, 0u) << "a link inside the folder is not followed either";
    EXPECT_GT(made, 0) << "files were made in the real folder";
}

}  // namespace
}  // namespace ftx
