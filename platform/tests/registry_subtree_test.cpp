// Saving a key's subtree to a file and putting one back, as system recovery does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/errors.h"
#include "platform/file_lock.h"
#include "platform/read_file.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

std::string FileBytes(const std::filesystem::path& file) {
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(file, 128u << 20, bytes), kErrorSuccess) << file;
    return bytes;
}

mode_t ModeOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Everything a store shows below a key: key paths as listed (relative to `base`), values
// with their types.
std::string Dump(const RegistryStore& store, const std::string& keyPath = "",
                 std::size_t base = std::string::npos) {
    if (base == std::string::npos) base = keyPath.empty() ? 0 : keyPath.size() + 1;
    std::string out = "[" + (keyPath.size() >= base ? keyPath.substr(base) : std::string()) + "]";
    std::vector<std::string> names;
    if (store.ListValues(keyPath, names) != kErrorSuccess) return out + "<missing>";
    for (const auto& name : names) {
        RegValue value;
        EXPECT_EQ(store.GetValue(keyPath, name, value), kErrorSuccess);
        out += name + "=" + std::to_string(static_cast<int>(value.type)) + ":" +
               std::string(value.data.begin(), value.data.end()) + ";";
    }
    std::vector<std::string> subkeys;
    EXPECT_EQ(store.ListSubkeys(keyPath, subkeys), kErrorSuccess);
    for (const auto& subkey : subkeys)
        out += Dump(store, keyPath.empty() ? subkey : keyPath + "\\" + subkey, base);
    return out;
}

class RegistrySubtree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(store_.SetString("", "RootValue", "r"), kErrorSuccess);
        ASSERT_EQ(store_.SetString("Software\\Halvern\\Tandelo32", "Name", "Ann"), kErrorSuccess);
        ASSERT_EQ(store_.SetNumber("Software\\Halvern\\Tandelo32\\Video", "Rate", 15),
                  kErrorSuccess);
        ASSERT_EQ(store_.SetString("Software", "Top", "t"), kErrorSuccess);
        ASSERT_EQ(store_.CreateKey("System\\CurrentSet"), kErrorSuccess);
    }

    testing::TempDir dir_;
    RegistryStore store_{dir_ / "store"};
};

TEST_F(RegistrySubtree, ExportThenReplaceGivesBackTheSameTree) {
    // Of a root and of one top-level key: change the subtree, put the saved one back.
    for (const std::string key : {"", "Software"}) {
        SCOPED_TRACE("key '" + key + "'");
        const std::string before = Dump(store_);
        const auto hive = dir_ / "hive";
        ASSERT_EQ(store_.ExportKey(key, hive), kErrorSuccess);
        EXPECT_EQ(ModeOf(hive), 0600u);

        ASSERT_EQ(store_.SetString("Software\\Halvern\\Tandelo32", "Name", "Bob"), kErrorSuccess);
        ASSERT_EQ(store_.SetString("Software\\Added", "New", "x"), kErrorSuccess);
        ASSERT_EQ(store_.DeleteValue("Software", "Top"), kErrorSuccess);
        const std::string changed = Dump(store_, key);

        const auto old = dir_ / "old";
        ASSERT_EQ(store_.ReplaceKey(key, hive, old), kErrorSuccess);
        EXPECT_EQ(Dump(store_), before);
        EXPECT_EQ(ModeOf(old), 0600u);

        // The old-contents file holds exactly the subtree that was replaced.
        RegistryStore oldStore(dir_ / ("oldstore" + key));
        ASSERT_EQ(oldStore.CreateKey("K"), kErrorSuccess);
        ASSERT_EQ(oldStore.ReplaceKey("K", old, dir_ / "unused"), kErrorSuccess);
        EXPECT_EQ(Dump(oldStore, "K"), changed);
    }
}

TEST_F(RegistrySubtree, NamesKeepTheCaseTheyWereCreatedWith) {
    const auto hive = dir_ / "hive";
    ASSERT_EQ(store_.ExportKey("software\\HALVERN", hive), kErrorSuccess);
    RegistryStore other(dir_ / "other");
    ASSERT_EQ(other.CreateKey("Target"), kErrorSuccess);
    ASSERT_EQ(other.ReplaceKey("TARGET", hive, dir_ / "old"), kErrorSuccess);
    std::vector<std::string> names;
    ASSERT_EQ(other.ListSubkeys("", names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Target"});
    ASSERT_EQ(other.ListSubkeys("Target", names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Tandelo32"});
    ASSERT_EQ(other.ListSubkeys("Target\\Tandelo32", names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Video"});
    RegValue value;
    ASSERT_EQ(other.GetValue("target\\tandelo32", "NAME", value), kErrorSuccess);
    EXPECT_EQ(value.Text(), "Ann");
}

TEST_F(RegistrySubtree, ExportWritesPrivatelyWhateverTheUmaskAndTheFileItReplaces) {
    const auto hive = dir_ / "hive";
    ASSERT_EQ(WriteFileAtomic(hive, std::string_view("old"), 0644), kErrorSuccess);
    ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);
    const mode_t old = ::umask(0);
    const int rc = store_.ExportKey("Software", hive);
    ::umask(old);
    ASSERT_EQ(rc, kErrorSuccess);
    EXPECT_EQ(ModeOf(hive), 0600u);
}

TEST_F(RegistrySubtree, MissingKeysAndFilesAreReported) {
    EXPECT_EQ(store_.ExportKey("Nowhere", dir_ / "hive"), kErrorFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "hive"));
    ASSERT_EQ(store_.ExportKey("Software", dir_ / "hive"), kErrorSuccess);
    const std::string before = FileBytes(store_.DataFile());
    EXPECT_EQ(store_.ReplaceKey("Nowhere", dir_ / "hive", dir_ / "old"), kErrorFileNotFound);
    EXPECT_EQ(store_.ReplaceKey("Software", dir_ / "absent", dir_ / "old"), kErrorFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "old"));
    EXPECT_EQ(FileBytes(store_.DataFile()), before);
}

TEST_F(RegistrySubtree, ADamagedHiveChangesNothing) {
    const auto hive = dir_ / "hive";
    ASSERT_EQ(store_.ExportKey("Software", hive), kErrorSuccess);
    const std::string good = FileBytes(hive);
    ASSERT_GT(good.size(), 20u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto flip = [&](std::size_t at) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    cases.push_back({"bad magic", flip(0)});
    cases.push_back({"bad version", flip(4)});
    cases.push_back({"bad length", flip(8)});
    cases.push_back({"bad CRC", flip(12)});
    cases.push_back({"payload bit flipped", flip(good.size() - 1)});
    cases.push_back({"truncated", good.substr(0, good.size() - 3)});
    cases.push_back({"extra bytes", good + "x"});
    cases.push_back({"empty", ""});
    // Larger than the store's 64 MiB cap, though otherwise well-formed in its header.
    cases.push_back({"over the cap", good + std::string((64u << 20) + 1, '\0')});

    ASSERT_EQ(store_.SetString("Software", "Changed", "after export"), kErrorSuccess);
    const std::string before = FileBytes(store_.DataFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteFileAtomic(dir_ / "bad", c.bytes), kErrorSuccess);
        EXPECT_EQ(store_.ReplaceKey("Software", dir_ / "bad", dir_ / "old"), kErrorBadFormat);
        EXPECT_EQ(FileBytes(store_.DataFile()), before);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "old"));
    }
}

TEST(RegistryCanWrite, FollowsTheFolderAndTheFile) {
    testing::TempDir dir;
    // A store whose folder does not exist yet, below a writable folder.
    EXPECT_TRUE(RegistryStore(dir / "a" / "b").CanWrite());
    // A store below a regular file can never be written, for root too.
    ASSERT_EQ(WriteFileAtomic(dir / "plain", std::string_view("x")), kErrorSuccess);
    RegistryStore blocked(dir / "plain" / "store");
    EXPECT_FALSE(blocked.CanWrite());
    EXPECT_NE(blocked.SetString("K", "V", "x"), kErrorSuccess);
    RegistryStore existing(dir / "store");
    ASSERT_EQ(existing.SetString("K", "V", "x"), kErrorSuccess);
    EXPECT_TRUE(existing.CanWrite());
}

// A reader that comes while subtrees are replaced sees either the old subtree or the new one,
// never a mix of them.
TEST_F(RegistrySubtree, ReadersSeeTheOldOrTheNewSubtreeNeverAMix) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(store_.SetString("Software\\Set", "V" + std::to_string(i), "a"), kErrorSuccess);
    ASSERT_EQ(store_.ExportKey("Software\\Set", dir_ / "a"), kErrorSuccess);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(store_.SetString("Software\\Set", "V" + std::to_string(i), "b"), kErrorSuccess);
    ASSERT_EQ(store_.ExportKey("Software\\Set", dir_ / "b"), kErrorSuccess);

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, reads{0};
    std::thread reader([&] {
        RegistryStore view(dir_ / "store");
        while (!done.load() || reads.load() == 0) {
            FileLock lock;
            if (lock.Lock(view.LockFile(), 10000) != kErrorSuccess) continue;
            const std::string snapshot = Dump(view, "Software\\Set");
            lock.Unlock();
            // flock is not fair: leave the writer room to take the lock between reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const bool allA = snapshot.find(":b") == std::string::npos;
            const bool allB = snapshot.find(":a") == std::string::npos;
            if (!allA && !allB) ++mixed;
            ++reads;
        }
    });
    for (int round = 0; round < 30; ++round) {
        const auto from = dir_ / (round % 2 == 0 ? "a" : "b");
        EXPECT_EQ(store_.ReplaceKey("Software\\Set", from, dir_ / "old"), kErrorSuccess);
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace platform
