#include "session/util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netsession {
namespace {

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Base64Encode(std::string_view(plain)), coded);
        EXPECT_EQ(AsText(Base64Decode(coded)), plain);
    }
}

TEST(Base64, EncodingAppendsTheGivenText) {
    EXPECT_EQ(Base64Encode(std::string_view("user:secret"), "\r\n"), "dXNlcjpzZWNyZXQ=\r\n");
    EXPECT_EQ(Base64Encode(std::string_view(""), "tail"), "tail");
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
    const std::pair<const char*, const char*> cases[] = {
        {"YW\nJj", "abc"},  // line feed in the middle
        {"Zm9v!! Ym\r\nFy", "foobar"},
        {"=Zm=9v=", "foo"},    // padding is skipped wherever it stands
        {"Zm9vYg", "foob"},    // final group of 2 gives 1 byte
        {"Zm9vYmE", "fooba"},  // final group of 3 gives 2 bytes
        {"Zm9vY", "foo"},      // final group of 1 gives nothing
        {"\x80\xff-_.", ""},   // nothing of the alphabet at all
    };
    for (const auto& [coded, plain] : cases) {
        SCOPED_TRACE(coded);
        EXPECT_EQ(AsText(Base64Decode(coded)), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t cut = 0; cut < 4; ++cut) {
        const std::span<const std::uint8_t> part(all.data() + cut, all.size() - cut);
        const std::string coded = Base64Encode(part);
        EXPECT_EQ(coded.size() % 4, 0u);
        EXPECT_EQ(Base64Decode(coded), std::vector<std::uint8_t>(part.begin(), part.end()));
    }
}

}  // namespace
}  // namespace netsession
