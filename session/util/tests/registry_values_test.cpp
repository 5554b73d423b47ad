#include "session/util/registry_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"

namespace netsession {
namespace {

using platform::RootKey;
constexpr const char* kKey = "Software\\Halvern\\Tandelo32";

class RegistryValues : public ::testing::Test {
  protected:
    platform::testing::TempRegistry registry_;
    platform::RegistryStore user_{RootKey::CurrentUser};
};

TEST_F(RegistryValues, NumberAsTextGivesDecimalTextAndTheNumbersSize) {
    ASSERT_EQ(SetRegNumber(RootKey::CurrentUser, kKey, "ProxyEnable", 300), 0);
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(getRegValue(RootKey::CurrentUser, kKey, "ProxyEnable", buffer, &size, true), 0);
    EXPECT_STREQ(buffer, "300");
    EXPECT_EQ(size, 4u);

    // Without the flag the number comes as its four little-endian bytes.
    size = sizeof buffer;
    ASSERT_EQ(getRegValue(RootKey::CurrentUser, kKey, "ProxyEnable", buffer, &size, false), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buffer, 4), std::string("\x2C\x01\x00\x00", 4));
}

TEST_F(RegistryValues, StringsComeWithTheirNul) {
    ASSERT_EQ(user_.SetString(kKey, "Image", "/opt/tandelo/"), 0);
    char buffer[256];
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(getRegValue(RootKey::CurrentUser, "software\\halvern\\tandelo32", "IMAGE", buffer,
                          &size, true),
              0);
    EXPECT_STREQ(buffer, "/opt/tandelo/");
    EXPECT_EQ(size, 14u);

    // A string stored without its NUL is still handed back terminated.
    ASSERT_EQ(user_.SetValue(kKey, "Bare",
                             platform::RegValue{platform::RegType::String, {'a', 'b', 'c'}}),
              0);
    std::memset(buffer, 'X', sizeof buffer);
    size = sizeof buffer;
    ASSERT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Bare", buffer, &size, false), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(size, 3u);
}

TEST_F(RegistryValues, MissingKeyOrValueGivesTwo) {
    char buffer[16];
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Image", buffer, &size, false),
              platform::kErrorFileNotFound);
    ASSERT_EQ(SetRegNumber(RootKey::LocalMachine, kKey, "Version", 7), 0);
    EXPECT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Version", buffer, &size, false),
              platform::kErrorFileNotFound)
        << "the other root's value is not seen";
    EXPECT_EQ(getRegValue(RootKey::LocalMachine, kKey, "Missing", buffer, &size, false),
              platform::kErrorFileNotFound);
    EXPECT_EQ(getRegValue(RootKey::LocalMachine, kKey, "Version", buffer, &size, true), 0);
    EXPECT_STREQ(buffer, "7");
}

TEST_F(RegistryValues, SmallBuffersGetMoreDataAndAreNeverOverrun) {
    ASSERT_EQ(SetRegNumber(RootKey::CurrentUser, kKey, "Big", 4294967295u), 0);
    ASSERT_EQ(user_.SetString(kKey, "Text", "hello"), 0);

    // Buffers of exactly the given size on the heap, so that a write past them is caught.
    const struct {
        const char* name;
        bool asText;
        std::uint32_t capacity;
        std::uint32_t needed;
    } cases[] = {
        {"Big", true, 4, 11},  // "4294967295" and its NUL do not fit where the number did
        {"Big", false, 3, 4},
        {"Text", false, 5, 6},
        {"Text", true, 0, 6},
    };
    for (const auto& c : cases) {
        auto buffer = std::make_unique<char[]>(c.capacity == 0 ? 1 : c.capacity);
        std::uint32_t size = c.capacity;
        EXPECT_EQ(getRegValue(RootKey::CurrentUser, kKey, c.name, buffer.get(), &size, c.asText),
                  platform::kErrorMoreData)
            << c.name << " " << c.capacity;
        EXPECT_EQ(size, c.needed) << c.name << " " << c.capacity;
    }

    auto exact = std::make_unique<char[]>(11);
    std::uint32_t size = 11;
    ASSERT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Big", exact.get(), &size, true), 0);
    EXPECT_STREQ(exact.get(), "4294967295");
    EXPECT_EQ(size, 4u);

    // A null buffer asks for the size; a null size with a buffer is refused.
    size = 0;
    EXPECT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Text", nullptr, &size, false), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(getRegValue(RootKey::CurrentUser, kKey, "Text", exact.get(), nullptr, false),
              platform::kErrorInvalidParameter);
}

TEST_F(RegistryValues, SetRegNumberCreatesTheKeyAndReplaces) {
    const std::string key = std::string(kKey) + "\\Connections\\server1";
    EXPECT_EQ(user_.KeyExists(key), platform::kErrorFileNotFound);
    ASSERT_EQ(SetRegNumber(RootKey::CurrentUser, key, "Type", 2), 0);
    ASSERT_EQ(SetRegNumber(RootKey::CurrentUser, key, "TYPE", 5), 0);
    platform::RegValue v;
    ASSERT_EQ(platform::RegistryStore(RootKey::CurrentUser).GetValue(key, "type", v), 0);
    EXPECT_EQ(v.Number(), 5u);
    EXPECT_EQ(SetRegNumber(RootKey::CurrentUser, "Bad\\\\Path", "x", 1),
              platform::kErrorInvalidParameter);
}

}  // namespace
}  // namespace netsession
