#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/errors.h"
#include "platform/read_file.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

constexpr const char* kClientKey = "Software\\Halvern\\Tandelo32";
constexpr const char* kServerKey = "Software\\Halvern\\Tandelo32\\Connections\\server1";

class Registry : public ::testing::Test {
  protected:
    testing::TempRegistry registry_;
};

std::string StoreBytes(const RegistryStore& store) {
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(store.DataFile(), 64 << 20, bytes), kErrorSuccess);
    return bytes;
}

TEST(RegistryLocation, FollowsTheEnvironment) {
    {
        testing::ScopedEnv root("TANDELO_REGISTRY_ROOT", "/tmp/reg-root");
        EXPECT_EQ(RegistryDirectory(RootKey::CurrentUser), "/tmp/reg-root/user");
        EXPECT_EQ(RegistryDirectory(RootKey::LocalMachine), "/tmp/reg-root/machine");
    }
    testing::ScopedEnv noRoot("TANDELO_REGISTRY_ROOT", std::nullopt);
    testing::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(RegistryDirectory(RootKey::LocalMachine), "/var/lib/tandelo");
    {
        testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryDirectory(RootKey::CurrentUser), "/cfg/tandelo");
    }
    {
        testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(RegistryDirectory(RootKey::CurrentUser), "/home/someone/.config/tandelo");
    }
    testing::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(RegistryDirectory(RootKey::CurrentUser), "/home/someone/.config/tandelo");
}

TEST_F(Registry, ValuesOfEveryTypeSurviveAReopen) {
    const std::vector<std::uint8_t> blob = {0, 1, 2, 0xFF, 0};
    {
        RegistryStore store(RootKey::CurrentUser);
        ASSERT_EQ(store.SetString(kServerKey, "Port", "443"), kErrorSuccess);
        ASSERT_EQ(store.SetNumber(kServerKey, "Type", 3), kErrorSuccess);
        ASSERT_EQ(store.SetBinary(kClientKey, "Layout", blob), kErrorSuccess);
        ASSERT_EQ(store.SetString(kClientKey, "", "default value"), kErrorSuccess);
    }
    RegistryStore reopened(RootKey::CurrentUser);
    RegValue v;
    ASSERT_EQ(reopened.GetValue(kServerKey, "Port", v), kErrorSuccess);
    EXPECT_EQ(v.type, RegType::String);
    EXPECT_EQ(v.Text(), "443");
    EXPECT_EQ(v.data, (std::vector<std::uint8_t>{'4', '4', '3', 0}));  // stored with its NUL
    ASSERT_EQ(reopened.GetValue(kServerKey, "Type", v), kErrorSuccess);
    EXPECT_EQ(v.type, RegType::Number);
    EXPECT_EQ(v.Number(), 3u);
    ASSERT_EQ(reopened.GetValue(kClientKey, "Layout", v), kErrorSuccess);
    EXPECT_EQ(v.type, RegType::Binary);
    EXPECT_EQ(v.data, blob);
    ASSERT_EQ(reopened.GetValue(kClientKey, "", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), "default value");

    // The two roots are separate stores, and the user's store is private.
    EXPECT_EQ(RegistryStore(RootKey::LocalMachine).GetValue(kServerKey, "Port", v),
              kErrorFileNotFound);
    struct stat st {};
    ASSERT_EQ(::stat(reopened.DataFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(reopened.DataFile().parent_path(), registry_.Root() / "user");
}

TEST_F(Registry, NamesAreFoundWithoutRegardToCase) {
    RegistryStore store(RootKey::CurrentUser);
    ASSERT_EQ(store.SetString(kServerKey, "ProxyPort", "8080"), kErrorSuccess);
    RegValue v;
    ASSERT_EQ(store.GetValue("SOFTWARE\\halvern\\TANDELO32\\connections\\SERVER1", "proxyport", v),
              kErrorSuccess);
    EXPECT_EQ(v.Text(), "8080");

    // Writing under another spelling replaces the value and keeps the first spelling.
    ASSERT_EQ(
        store.SetString("software\\HALVERN\\tandelo32\\Connections\\Server1", "PROXYPORT", "3128"),
        kErrorSuccess);
    std::vector<std::string> names;
    ASSERT_EQ(store.ListValues(kServerKey, names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"ProxyPort"});
    ASSERT_EQ(store.GetValue(kServerKey, "ProxyPort", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), "3128");
    ASSERT_EQ(store.ListSubkeys("software\\halvern\\tandelo32\\connections", names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"server1"});
    EXPECT_EQ(store.KeyExists("SOFTWARE\\HALVERN"), kErrorSuccess);
}

TEST_F(Registry, MissingInvalidAndDeleted) {
    RegistryStore store(RootKey::LocalMachine);
    RegValue v;
    EXPECT_EQ(store.GetValue(kClientKey, "Image", v), kErrorFileNotFound);  // no store yet
    ASSERT_EQ(store.SetString(kClientKey, "Image", "/opt/tandelo/"), kErrorSuccess);
    ASSERT_EQ(store.SetNumber(std::string(kClientKey) + "\\Host", "Width", 1), kErrorSuccess);
    ASSERT_EQ(store.SetNumber(std::string(kClientKey) + "\\Host\\Deep", "X", 1), kErrorSuccess);
    ASSERT_EQ(store.SetNumber(std::string(kClientKey) + "\\User", "Width", 2), kErrorSuccess);

    const struct {
        const char* what;
        int rc;
    } results[] = {
        {"missing value", store.GetValue(kClientKey, "Nothing", v)},
        {"missing key", store.GetValue("Software\\Nobody", "Image", v)},
        {"delete missing value", store.DeleteValue(kClientKey, "Nothing")},
        {"delete value of missing key", store.DeleteValue("Software\\Nobody", "x")},
        {"delete missing key", store.DeleteKey("Software\\Nobody")},
        {"list missing key", store.KeyExists("Software\\Nobody")},
    };
    for (const auto& r : results) EXPECT_EQ(r.rc, kErrorFileNotFound) << r.what;

    const std::string longName(256, 'k');
    const struct {
        const char* what;
        int rc;
    } invalid[] = {
        {"empty name inside the path", store.SetNumber("Software\\\\Halvern", "x", 1)},
        {"key name too long", store.SetNumber("Software\\" + longName, "x", 1)},
        {"NUL in key name", store.CreateKey(std::string("So\0ft", 5))},
        {"NUL in value name", store.SetNumber(kClientKey, std::string("a\0b", 3), 1)},
        {"number of the wrong size",
         store.SetValue(kClientKey, "n", RegValue{RegType::Number, {1}})},
    };
    for (const auto& r : invalid) EXPECT_EQ(r.rc, kErrorInvalidParameter) << r.what;
    EXPECT_EQ(store.DeleteKey(""), kErrorAccessDenied);

    std::vector<std::string> names;
    ASSERT_EQ(store.ListSubkeys(kClientKey, names), kErrorSuccess);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User"}));
    ASSERT_EQ(store.ListSubkeys("", names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Software"});

    ASSERT_EQ(store.DeleteKey(std::string(kClientKey) + "\\HOST"), kErrorSuccess);
    EXPECT_EQ(store.KeyExists(std::string(kClientKey) + "\\Host\\Deep"), kErrorFileNotFound);
    EXPECT_EQ(store.KeyExists(std::string(kClientKey) + "\\Host"), kErrorFileNotFound);
    ASSERT_EQ(store.ListSubkeys(kClientKey, names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"User"});

    ASSERT_EQ(store.DeleteValue(kClientKey, "IMAGE"), kErrorSuccess);
    EXPECT_EQ(store.GetValue(kClientKey, "Image", v), kErrorFileNotFound);
    EXPECT_EQ(store.KeyExists(kClientKey), kErrorSuccess) << "the key outlives its last value";
    ASSERT_EQ(store.CreateKey("Software\\Empty\\Key\\"), kErrorSuccess);
    EXPECT_EQ(store.KeyExists("Software\\Empty\\Key"), kErrorSuccess);
}

TEST_F(Registry, SeveralValuesAreStoredTogetherOrNotAtAll) {
    RegistryStore store(RootKey::CurrentUser);
    const std::string key = std::string(kClientKey) + "\\UsrSettings\\Player";
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"VideoSize", RegValue::FromNumber(1)}, {"VideoQuality", RegValue::FromNumber(2)}};
    ASSERT_EQ(store.SetValues(key, values), kErrorSuccess);
    RegValue v;
    ASSERT_EQ(store.GetValue(key, "videoquality", v), kErrorSuccess);
    EXPECT_EQ(v.Number(), 2u);

    const std::vector<std::pair<std::string, RegValue>> refused = {
        {"VideoSize", RegValue::FromNumber(0)}, {std::string("a\0b", 3), RegValue::FromNumber(1)}};
    EXPECT_EQ(store.SetValues(key, refused), kErrorInvalidParameter);
    ASSERT_EQ(store.GetValue(key, "VideoSize", v), kErrorSuccess);
    EXPECT_EQ(v.Number(), 1u) << "nothing of a refused set is stored";
}

TEST_F(Registry, OpenForWritingNeedsTheKeyAndAWritableStore) {
    RegistryStore store(RootKey::LocalMachine);
    EXPECT_EQ(store.OpenForWriting(kClientKey), kErrorFileNotFound);  // no store yet
    ASSERT_EQ(store.CreateKey(kClientKey), kErrorSuccess);
    EXPECT_EQ(store.OpenForWriting(kClientKey), kErrorSuccess);
    EXPECT_EQ(store.OpenForWriting("Software\\Nobody"), kErrorFileNotFound);

    // Another user may read the machine's store but not change it. The check runs in a child
    // that gives up root, since root may write anywhere.
    if (::geteuid() != 0) GTEST_SKIP() << "root is needed to run the check as another user";
    ::chmod(registry_.Root().c_str(), 0755);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setuid(65534) != 0) ::_exit(90);
        const int rc = store.OpenForWriting(kClientKey);
        ::_exit(rc == kErrorAccessDenied ? 0 : 100 + rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Plain bitwise CRC-32 (the polynomial of zlib and PNG).
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// A store file around the given payload with a correct header and checksum, so that the
// parser's own bounds checks are what refuses it.
std::string WithHeader(const std::vector<std::uint8_t>& payload) {
    ByteWriter w;
    w.PutBytes("TREG");
    w.PutU32(1);
    w.PutU32(static_cast<std::uint32_t>(payload.size()));
    w.PutU32(Crc32(payload));
    w.PutBytes(payload);
    return std::string(w.Bytes().begin(), w.Bytes().end());
}

TEST_F(Registry, DamagedStoreIsRefusedWithoutCrashingOrBeingOverwritten) {
    RegistryStore store(RootKey::CurrentUser);
    ASSERT_EQ(store.SetString(kServerKey, "Port", "443"), kErrorSuccess);
    const std::string good = StoreBytes(store);

    auto payload = [](auto build) {
        ByteWriter w;
        build(w);
        return w.Take();
    };
    std::string flipped = good;
    flipped[flipped.size() - 3] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"garbage", "this is not a registry store at all"},
        {"truncated", good.substr(0, good.size() - 5)},
        {"longer than its header says", good + "x"},
        {"flipped byte", flipped},
        {"huge key count", WithHeader(payload([](ByteWriter& w) { w.PutU32(0xFFFFFFFF); }))},
        {"path length beyond the end", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(1);
             w.PutU32(0x7FFFFFFF);
             w.PutBytes("abc");
         }))},
        {"value data beyond the end", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("K");
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("v");
             w.PutU32(1);
             w.PutU32(0xFFFFFFF0);
         }))},
        {"number of 3 bytes", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("K");
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("v");
             w.PutU32(4);
             w.PutU32(3);
             w.PutBytes("abc");
         }))},
        {"unknown value type", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("K");
             w.PutU32(1);
             w.PutU32(1);
             w.PutBytes("v");
             w.PutU32(77);
             w.PutU32(0);
         }))},
        {"empty key name in a path", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(1);
             w.PutU32(3);
             w.PutBytes("A\\\\");
             w.PutU32(0);
         }))},
        {"the same key twice in another case", WithHeader(payload([](ByteWriter& w) {
             w.PutU32(2);
             w.PutU32(1);
             w.PutBytes("K");
             w.PutU32(0);
             w.PutU32(1);
             w.PutBytes("k");
             w.PutU32(0);
         }))},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(WriteFileAtomic(store.DataFile(), c.bytes), kErrorSuccess);
        RegValue v;
        std::vector<std::string> names;
        EXPECT_EQ(store.GetValue(kServerKey, "Port", v), kErrorBadFormat) << c.what;
        EXPECT_EQ(store.ListSubkeys("", names), kErrorBadFormat) << c.what;
        EXPECT_EQ(store.SetNumber(kServerKey, "Type", 1), kErrorBadFormat) << c.what;
        EXPECT_EQ(StoreBytes(store), c.bytes) << c.what << ": a damaged store is not replaced";
    }

    // A well-formed payload written the same way is accepted, so the cases above fail for
    // their damage and not for the way they were built.
    ASSERT_EQ(WriteFileAtomic(store.DataFile(), WithHeader(payload([](ByteWriter& w) {
                                  w.PutU32(1);
                                  w.PutU32(3);
                                  w.PutBytes("A\\B");
                                  w.PutU32(1);
                                  w.PutU32(1);
                                  w.PutBytes("v");
                                  w.PutU32(4);
                                  w.PutU32(4);
                                  w.PutU32(300);
                              }))),
              kErrorSuccess);
    RegValue v;
    ASSERT_EQ(store.GetValue("a\\b", "V", v), kErrorSuccess);
    EXPECT_EQ(v.Number(), 300u);
    EXPECT_EQ(store.KeyExists("A"), kErrorSuccess) << "keys above a stored key exist";
}

// A writer that dies after writing its temporary but before renaming it over the store
// leaves the store as it was; the leftover temporary is ignored.
TEST_F(Registry, WriterDyingBeforeRenameLosesNothing) {
    RegistryStore store(RootKey::CurrentUser);
    ASSERT_EQ(store.SetString(kClientKey, "InitialServer", "conf.example"), kErrorSuccess);
    const std::string before = StoreBytes(store);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegistryTree tree;
        tree.SetValue(kClientKey, "InitialServer", RegValue::FromString("other"));
        const auto bytes = tree.Serialize();
        AtomicFileWriter writer;
        if (writer.Open(store.DataFile()) != kErrorSuccess) ::_exit(1);
        if (writer.Write(std::span<const std::uint8_t>(bytes.data(), bytes.size() / 2)) != 0)
            ::_exit(2);
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    EXPECT_EQ(StoreBytes(store), before);
    RegValue v;
    ASSERT_EQ(store.GetValue(kClientKey, "InitialServer", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), "conf.example");
    ASSERT_EQ(store.SetNumber(kClientKey, "InitialType", 1), kErrorSuccess);
    ASSERT_EQ(store.GetValue(kClientKey, "InitialServer", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), "conf.example");
}

// Two processes writing many distinct values at the same time: every value of both arrives.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWriters = 2;
    constexpr int kValues = 150;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(9);  // wait for the start (pipe closed)
            RegistryStore store(RootKey::CurrentUser);
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (store.SetNumber(kClientKey, name, static_cast<std::uint32_t>(i)) != 0)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start together
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    RegistryStore store(RootKey::CurrentUser);
    std::vector<std::string> names;
    ASSERT_EQ(store.ListValues(kClientKey, names), kErrorSuccess);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i) {
            RegValue v;
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            ASSERT_EQ(store.GetValue(kClientKey, name, v), kErrorSuccess) << name;
            EXPECT_EQ(v.Number(), static_cast<std::uint32_t>(i));
        }
}

}  // namespace
}  // namespace platform
