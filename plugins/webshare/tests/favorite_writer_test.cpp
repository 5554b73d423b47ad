// Favourites on disk: where the shortcut goes, what it holds, and the texts that write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/read_back.h"
#include "plugins/webshare/favorite_writer.h"

namespace {

namespace fs = std::filesystem;
using webshare::WriteFavorite;

class FavoritesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("webshare_fav_" + std::to_string(::getpid()));
        fs::remove_all(root);
        favorites = root / "tandelo" / "Favorites";
    }
    void TearDown() override { fs::remove_all(root); }
    std::size_t FileCount() const {
        if (!fs::exists(favorites)) return 0;
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(favorites))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    fs::path root;
    fs::path favorites;
};

TEST_F(FavoritesTest, TheShortcutHoldsFourLinesInTheNamedFolder) {
    const auto written = WriteFavorite(favorites, "Mervik Support", "Home", "http://a/p");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, favorites / "Mervik Support" / "Home.url");
    EXPECT_EQ(platform::testing::Slurp(*written),
              "[DEFAULT]\r\nBASEURL=http://a/p\r\n[InternetShortcut]\r\nURL=http://a/p\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(favorites.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Replaced whole by a shorter one.
    ASSERT_TRUE(WriteFavorite(favorites, "Mervik Support", "Home", "http://b/"));
    EXPECT_EQ(platform::testing::Slurp(*written),
              "[DEFAULT]\r\nBASEURL=http://b/\r\n[InternetShortcut]\r\nURL=http://b/\r\n");
    // A Windows-1252 title becomes a UTF-8 file name.
    EXPECT_EQ(*WriteFavorite(favorites, "", "Caf\xe9", "https://c/"), favorites / "Caf\xc3\xa9.url");
}

TEST_F(FavoritesTest, AnEmptyFolderOrAFileOfThatNameWritesIntoFavorites) {
    EXPECT_EQ(*WriteFavorite(favorites, "", "A", "http://a/"), favorites / "A.url");
    std::ofstream(favorites / "Taken") << "x";
    EXPECT_EQ(*WriteFavorite(favorites, "Taken", "B", "http://a/"), favorites / "B.url");
    // A link named as the folder is not followed either.
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", favorites / "Linked");
    EXPECT_EQ(*WriteFavorite(favorites, "Linked", "C", "http://a/"), favorites / "C.url");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(FavoritesTest, ALinkNamedAsTheShortcutIsReplacedNotFollowed) {
    fs::create_directories(favorites);
    std::ofstream(root / "victim") << "keep";
    fs::create_symlink(root / "victim", favorites / "Home.url");
    ASSERT_TRUE(WriteFavorite(favorites, "", "Home", "http://a/"));
    EXPECT_FALSE(fs::is_symlink(favorites / "Home.url"));
    EXPECT_EQ(platform::testing::Slurp(root / "victim"), "keep");
}

TEST_F(FavoritesTest, RefusedTextsWriteNothing) {
    const std::string longName(252, 'n');
    struct Case {
        const char* name;
        std::string folder, title, address;
    } const cases[] = {
        {"backslash in folder", "a\\b", "t", "http://a/"},
        {"slash in folder", "a/b", "t", "http://a/"},
        {"colon in title", "f", "a:b", "http://a/"},
        {"folder ..", "..", "t", "http://a/"},
        {"title ..", "f", "..", "http://a/"},
        {"empty title", "f", "", "http://a/"},
        {"title .", "f", ".", "http://a/"},
        {"control character", "f", "t\x01", "http://a/"},
        {"title over 255 bytes", "f", longName, "http://a/"},
        {"folder over 255 bytes", std::string(256, 'f'), "t", "http://a/"},
        {"address with CR", "f", "t", "http://a/\rURL=file:///x"},
        {"address with LF", "f", "t", "http://a/\nx"},
        {"script address", "f", "t", "javascript:alert(1)"},
        {"file address", "f", "t", "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WriteFavorite(favorites, c.folder, c.title, c.address));
    }
    EXPECT_EQ(FileCount(), 0u);
    EXPECT_TRUE(WriteFavorite(favorites, "f", std::string(251, 'n'), "http://a/"));  // 255 bytes
}

}  // namespace
