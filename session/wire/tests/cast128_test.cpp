/*
 * Checks CCast128 against published vectors, against OpenSSL's CAST5 and against its own key,
 * padding and refusal rules. The single-block tests go through Encrypt and Decrypt, which wrap the
 * raw block calls, while the buffer tests call EncryptBuffer, pass the returned pad flag on to
 * DecryptBuffer and compare the payload it restores in place. OpenSslCast5 must report Ready
 * before Run is used, because its provider may be absent. The tests share constant key and plain
 * bytes and no mutable state, so they can run in any order.
 */
#include "session/wire/cast128.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace netsession {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kRfcKey = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                       0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};
const Bytes kRfcPlain = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Passes bare pointers on, so in must hold at least 8 bytes; no length is checked here.
Bytes Encrypt(const CCast128& c, const Bytes& in) {
    Bytes out(8);
    c.EncryptBlock(out.data(), in.data());
    return out;
}

Bytes Decrypt(const CCast128& c, const Bytes& in) {
    Bytes out(8);
    c.DecryptBlock(out.data(), in.data());
    return out;
}

// RFC 2144, Appendix B.1: one block under a 128-, 80- and 40-bit key.
TEST(Cast128, RfcSingleBlockVectors) {
    struct Case {
        int keyLength;
        int rounds;
        Bytes cipher;
    };
    const Case cases[] = {
        {16, 16, {0x23, 0x8B, 0x4F, 0xE5, 0x84, 0x7E, 0x44, 0xB2}},
        {10, 12, {0xEB, 0x6A, 0x71, 0x1A, 0x2C, 0x02, 0x27, 0x1B}},
        {5, 12, {0x7A, 0xC8, 0x16, 0xD1, 0x6E, 0x9B, 0x30, 0x2E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyLength);
        // The shorter keys are prefixes of the same 16 bytes: length 5 uses 01 23 45 67 12 and
        // ignores the rest. The key length also picks the round count, 12 for the two shorter keys
        // and 16 for the full one.
        const CCast128 cipher(kRfcKey.data(), c.keyLength);
        ASSERT_TRUE(cipher.HasKey());
        EXPECT_EQ(cipher.Rounds(), c.rounds);
        EXPECT_EQ(Encrypt(cipher, kRfcPlain), c.cipher);
        EXPECT_EQ(Decrypt(cipher, c.cipher), kRfcPlain);

        // In place works too.
        Bytes block = kRfcPlain;
        cipher.EncryptBlock(block.data(), block.data());
        EXPECT_EQ(block, c.cipher);
        cipher.DecryptBlock(block.data(), block.data());
        EXPECT_EQ(block, kRfcPlain);
    }
}

// OpenSSL's CAST5-ECB from the legacy provider, the reference implementation.
class OpenSslCast5 {
  public:
    // Loading a provider by name turns off OpenSSL's automatic loading of the default one, so the
    // default is loaded explicitly beside legacy. Any of the three pointers may end up null; Ready
    // tells the test whether it can go on.
    OpenSslCast5() {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        cipher_ = EVP_CIPHER_fetch(nullptr, "CAST5-ECB", nullptr);
    }
    // The cipher was fetched from a provider, so it is released before the providers are unloaded.
    // A provider that failed to load is skipped.
    ~OpenSslCast5() {
        EVP_CIPHER_free(cipher_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    }
    bool Ready() const { return legacy_ != nullptr && cipher_ != nullptr; }

    // ECB without padding; data must be whole blocks.
    Bytes Run(const Bytes& key, const Bytes& data, bool encrypt) const {
        // The context is set up in two passes. The first fixes cipher and direction, then the key
        // length is changed, and then the key goes in with -1, which keeps the direction.
        // Supplying the key earlier would read it at CAST5's default length of 16 bytes, past the
        // end of a 5-byte key. The chain stops at the first failing call, and the result is then
        // empty.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes out(data.size() + 8);
        int n = 0;
        int tail = 0;
        const bool ok =
            EVP_CipherInit_ex(ctx, cipher_, nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nullptr, -1) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) ==
                1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) return {};
        // Cuts off the spare 8 bytes. With padding off and whole blocks the final call adds
        // nothing, so 24 bytes in give 24 bytes out.
        out.resize(static_cast<std::size_t>(n + tail));
        return out;
    }

  private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

TEST(Cast128, MatchesOpenSslOnRandomKeysAndData) {
    const OpenSslCast5 reference;
    ASSERT_TRUE(reference.Ready()) << "OpenSSL legacy provider with CAST5-ECB not available";
    // A fixed seed repeats the same sequence on each run, so the key length and round in a failure
    // trace are enough to reproduce it.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        // Rounds 0 to 11 walk through lengths 5 to 16, and round 12 starts again at 5. The data
        // size cycles separately through 1 to 9 blocks, so a given length meets different sizes:
        // length 5 gets 1 block in round 0 and 4 blocks in round 12.
        const int keyLength = 5 + round % 12;  // 5..16
        Bytes key(static_cast<std::size_t>(keyLength));
        for (auto& k : key) k = static_cast<std::uint8_t>(byte(rng));
        Bytes data(8 * static_cast<std::size_t>(1 + round % 9));
        for (auto& d : data) d = static_cast<std::uint8_t>(byte(rng));
        SCOPED_TRACE(::testing::Message() << "key length " << keyLength << " round " << round);

        const CCast128 cipher(key.data(), keyLength);
        EXPECT_EQ(cipher.Rounds(), keyLength <= 10 ? 12 : 16);
        // Starts as true so that the check below proves the call cleared it. The data is whole
        // blocks, so no pad count is added and the sizes match the unpadded reference.
        bool padded = true;
        const Bytes ours = cipher.EncryptBuffer(data, 0, &padded);
        EXPECT_FALSE(padded);
        const Bytes theirs = reference.Run(key, data, true);
        ASSERT_EQ(ours, theirs);

        // Decryption is checked both ways: the reference opens our output, then our code opens a
        // copy of it. DecryptBuffer works in place and returns the plain length, which for whole
        // blocks equals the input length.
        Bytes back = reference.Run(key, ours, false);
        EXPECT_EQ(back, data);
        back = ours;
        ASSERT_EQ(cipher.DecryptBuffer(back.data(), static_cast<int>(back.size()), false),
                  static_cast<int>(back.size()));
        EXPECT_EQ(back, data);
    }
}

TEST(Cast128, KeyLengthRules) {
    const Bytes key20 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Key bytes past the 16th have no effect, so the 20-byte key must act exactly like its first
    // 16 bytes.
    const CCast128 long20(key20.data(), 20);
    const CCast128 first16(key20.data(), 16);
    EXPECT_EQ(long20.Rounds(), 16);
    EXPECT_EQ(Encrypt(long20, kRfcPlain), Encrypt(first16, kRfcPlain));

    // The 11th byte switches from 12 to 16 rounds and so changes the result, even when it
    // is zero like the padding it replaces.
    const CCast128 ten(key20.data(), 10);
    Bytes elevenKey(key20.begin(), key20.begin() + 10);
    elevenKey.push_back(0);
    const CCast128 eleven(elevenKey.data(), 11);
    EXPECT_EQ(ten.Rounds(), 12);
    EXPECT_EQ(eleven.Rounds(), 16);
    EXPECT_NE(Encrypt(ten, kRfcPlain), Encrypt(eleven, kRfcPlain));

    // A short key text is zero-padded to 16 bytes.
    Bytes padded(key20.begin(), key20.begin() + 12);
    padded.resize(16, 0);
    // Both lengths are above 10 and so use 16 rounds, which leaves the filling of the missing 4
    // bytes as the one thing this comparison can catch.
    EXPECT_EQ(Encrypt(CCast128(key20.data(), 12), kRfcPlain),
              Encrypt(CCast128(padded.data(), 16), kRfcPlain));
}

TEST(Cast128, EmptyKeyLeavesTheCipherUnusable) {
    // The key pointer is valid here, so it is the length alone that makes the key empty. The null
    // pointer with length 16 further down covers the opposite case.
    for (int length : {0, -1}) {
        CCast128 cipher(kRfcKey.data(), length);
        EXPECT_FALSE(cipher.HasKey());
        bool padded = true;
        EXPECT_TRUE(cipher.EncryptBuffer(kRfcPlain, 0, &padded).empty());
        EXPECT_FALSE(padded);
        Bytes data = kRfcPlain;
        // Failure is -1, distinct from the 0 that an empty payload gives, and the data must stay
        // as it was.
        EXPECT_EQ(cipher.DecryptBuffer(data.data(), 8, false), -1);
        EXPECT_EQ(data, kRfcPlain);
        // A block call never hands back the clear text.
        EXPECT_EQ(Encrypt(cipher, kRfcPlain), Bytes(8, 0));
    }
    EXPECT_FALSE(CCast128(nullptr, 16).HasKey());

    // A keyed object loses its key when given an empty one.
    CCast128 cipher(kRfcKey.data(), 16);
    ASSERT_TRUE(cipher.HasKey());
    // SetKey with an empty key must not leave the old schedule in use; otherwise a caller would go
    // on enciphering under a key it meant to drop.
    cipher.SetKey(kRfcKey.data(), 0);
    EXPECT_FALSE(cipher.HasKey());
    // The pad flag pointer may be null when the caller has no use for it.
    EXPECT_TRUE(cipher.EncryptBuffer(kRfcPlain, 0, nullptr).empty());
}

TEST(Cast128, PaddingRule) {
    const CCast128 cipher(kRfcKey.data(), 16);
    const Bytes header = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

    // 7 payload bytes: one block of the zero-filled payload, then the clear byte 2.
    Bytes message = header;
    const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
    message.insert(message.end(), seven.begin(), seven.end());
    bool padded = false;
    // The second argument counts leading bytes that are copied in clear. Here 16 + 7 bytes become
    // 16 + 8 + 1: the header, one block and the pad count.
    Bytes out = cipher.EncryptBuffer(message, 16, &padded);
    ASSERT_EQ(out.size(), 16u + 9u);
    EXPECT_TRUE(padded);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 24),
              Encrypt(cipher, Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    // The count is the number of bytes to drop from the end, itself included: 9 - 2 gives back 7.
    // It therefore runs from 2, for 7 odd bytes, to 8, for a single one.
    EXPECT_EQ(out[24], 2);
    EXPECT_EQ(cipher.DecryptBuffer(out.data() + 16, 9, true), 7);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 23), seven);

    // 16 payload bytes: unchanged length, no pad flag.
    message = header;
    message.insert(message.end(), header.begin(), header.end());
    // padded is still true from the call before, so the check below also shows that the flag is
    // reset.
    out = cipher.EncryptBuffer(message, 16, &padded);
    EXPECT_EQ(out.size(), 32u);
    EXPECT_FALSE(padded);

    // One payload byte pads with 8; an empty payload stays empty.
    out = cipher.EncryptBuffer(Bytes{0x42}, 0, &padded);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_TRUE(padded);
    EXPECT_EQ(out[8], 8);
    out = cipher.EncryptBuffer(header, 16, &padded);
    EXPECT_EQ(out, header);
    EXPECT_FALSE(padded);

    // A header longer than the message is refused.
    EXPECT_TRUE(cipher.EncryptBuffer(seven, 8, &padded).empty());
}

TEST(Cast128, RoundTripsEveryLength) {
    // One length from each side of the round switch: 5 bytes give 12 rounds, 16 bytes give 16.
    for (int keyLength : {5, 16}) {
        const CCast128 cipher(kRfcKey.data(), keyLength);
        for (std::size_t header : {std::size_t{0}, std::size_t{16}}) {
            for (std::size_t length = 0; length <= 40; ++length) {
                SCOPED_TRACE(::testing::Message()
                             << "key " << keyLength << " header " << header << " len " << length);
                Bytes message(header + length);
                for (std::size_t i = 0; i < message.size(); ++i) {
                    // 37 is odd, so the values do not repeat within 256 positions (11, 48, 85,
                    // ...) and a shifted or swapped byte shows up.
                    message[i] = static_cast<std::uint8_t>(i * 37 + 11);
                }
                bool padded = false;
                Bytes out = cipher.EncryptBuffer(message, header, &padded);
                const std::size_t rest = length % 8;
                EXPECT_EQ(padded, rest != 0);
                // A partial block grows to a whole one plus the count byte. For length 11 the rest
                // is 3, so 6 bytes are added and the payload is 17.
                EXPECT_EQ(out.size(), header + length + (rest == 0 ? 0 : 9 - rest));
                if (length >= 8) {
                    EXPECT_NE(Bytes(out.begin() + header, out.begin() + header + 8),
                              Bytes(message.begin() + header, message.begin() + header + 8));
                }
                const int plain = cipher.DecryptBuffer(
                    out.data() + header, static_cast<int>(out.size() - header), padded);
                ASSERT_EQ(plain, static_cast<int>(length));
                // Drops the fill and the count byte, so that the comparison covers the clear
                // header and the restored payload together.
                out.resize(header + length);
                EXPECT_EQ(out, message);
            }
        }
    }
}

TEST(Cast128, RefusesBadLengthsAndPadBytes) {
    const CCast128 cipher(kRfcKey.data(), 16);
    Bytes good = cipher.EncryptBuffer(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, nullptr);
    // 11 bytes fill two blocks and add a count byte of 6. The cases below damage copies of this
    // buffer.
    ASSERT_EQ(good.size(), 17u);

    struct Case {
        const char* what;
        std::size_t length;
        int padByte;  // -1: leave as enciphered
        bool padFlag;
    };
    // With the pad flag a payload must be whole blocks, at least one, plus a count byte from 2 to
    // 8; without it, whole blocks alone. So 17 bytes are a valid length with the flag and refused
    // without it.
    const Case cases[] = {
        {"pad byte 0", 17, 0, true},
        {"pad byte 1", 17, 1, true},
        {"pad byte 9", 17, 9, true},
        {"pad byte 255", 17, 255, true},
        {"pad flag without a whole block", 16, -1, true},
        {"pad flag on a single byte", 1, 2, true},
        {"pad flag on an empty payload", 0, -1, true},
        {"pad flag, blocks not whole", 13, 2, true},
        {"no pad flag, blocks not whole", 17, -1, false},
        {"no pad flag, short", 7, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's bytes sit inside a larger buffer with guard bytes either side, so a
        // read or write past them shows.
        Bytes buffer(c.length + 32, 0xEE);
        std::copy_n(good.begin(), std::min(c.length, good.size()), buffer.begin() + 16);
        if (c.padByte >= 0 && c.length > 0) {
            buffer[16 + c.length - 1] = static_cast<std::uint8_t>(c.padByte);
        }
        const Bytes before = buffer;
        EXPECT_EQ(cipher.DecryptBuffer(buffer.data() + 16, static_cast<int>(c.length), c.padFlag),
                  -1);
        // A refusal must come before the first write, so the payload is compared along with its
        // guard bytes.
        EXPECT_EQ(buffer, before);
    }
    Bytes one(8);
    EXPECT_EQ(cipher.DecryptBuffer(one.data(), -8, false), -1);
    EXPECT_EQ(cipher.DecryptBuffer(nullptr, 8, false), -1);
    // A null pointer is accepted when the length is 0, and the answer is an empty payload, not an
    // error.
    EXPECT_EQ(cipher.DecryptBuffer(nullptr, 0, false), 0);

    // The good buffer itself decrypts to its 11 bytes.
    EXPECT_EQ(cipher.DecryptBuffer(good.data(), 17, true), 11);
    EXPECT_EQ(Bytes(good.begin(), good.begin() + 11), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

}  // namespace
}  // namespace netsession
