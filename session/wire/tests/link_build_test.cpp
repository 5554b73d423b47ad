// Building messages for the wire, checked against bytes worked out by hand from the header
// layout and the scramble table (5A C3 17 8E 29 F4 6B B1 03 D8 72 4F E6 ...).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "session/wire/link_build.h"

#include <gtest/gtest.h>
#include <openssl/cast.h>
#include <zlib.h>

#include <random>
#include <string>

#include "platform/errors.h"
#include "session/wire/scramble.h"
#include "session/wire/string_list.h"
#include "session/wire/tests/link_test_support.h"
#include "session/wire/wire_header.h"

namespace {

using linktest::Bytes;
using netsession::BuildLinkMessage;

// OpenSSL's CAST5 in ECB mode, block by block: the independent reference.
Bytes OpenSslEncipherBlocks(const Bytes& key, const Bytes& blocks) {
    // Uses OpenSSL's low-level CAST calls, so expected bytes do not come from the class under
    // test. Blocks are enciphered separately with no chaining. Callers pass whole blocks; a
    // shorter tail would stay zero in the result.
    CAST_KEY schedule;
    CAST_set_key(&schedule, static_cast<int>(key.size()), key.data());
    Bytes out(blocks.size());
    for (std::size_t at = 0; at + 8 <= blocks.size(); at += 8) {
        CAST_ecb_encrypt(blocks.data() + at, out.data() + at, &schedule, CAST_ENCRYPT);
    }
    return out;
}

// Gives each test a fresh context with no cipher set by the fixture, so a test that calls CipherOn
// does not affect the others.
class LinkBuild : public ::testing::Test {
  protected:
    // The id is stored low byte first, which is why the expected frames hold 03 02 at offsets 9
    // and 10.
    void SetUp() override { context.SetConnectionId(0x0203); }

    // Expects success and returns the frame. Tests of refused input call BuildLinkMessage
    // directly, since a non-zero result here counts as a failure.
    Bytes Build(std::uint16_t channel, std::uint16_t id, const Bytes& body, std::uint32_t flags,
                const char* sender = nullptr, bool http = false) {
        Bytes out;
        EXPECT_EQ(BuildLinkMessage(context, channel, id, body, sender, flags, true, http, out), 0);
        return out;
    }

    // Sets the key and then the switch, as the two are separate in the context: a cipher object
    // can be switched on while it holds no key, which another test relies on.
    void CipherOn(const Bytes& key) {
        context.SetCipher(
            std::make_shared<netsession::CCast128>(key.data(), static_cast<int>(key.size())));
        context.SetCipherOn(true);
    }

    linktest::RecordingContext context;
};

struct Golden {
    const char* name;
    std::uint16_t channel;
    std::uint16_t id;
    Bytes body;
    std::uint32_t flags;
    const char* sender;
    Bytes wire;
};

TEST_F(LinkBuild, GoldenFrames) {
    // The length field, three bytes from offset 2, is the payload size plus 11: 7 payload bytes
    // give 18, or 0x12. Scrambling is an XOR with the table. Id 4002 is A2 0F, and with 5A C3 it
    // becomes F8 CC, while the zero aux bytes show the table itself, 17 8E 29. The payload goes on
    // at table index 5, so 02 becomes 02 ^ F4 = F6.
    const Golden cases[] = {
        {"empty body has length field 11",
         6,
         0xFFFD,
         {},
         0,
         nullptr,
         {0x10, 0x04, 0x0B, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x02, 0xFD, 0xFF, 0x00, 0x00,
          0x00}},
        {"heartbeat with its header scrambled",
         0,
         4002,
         {},
         0x0010,
         nullptr,
         {0x10, 0x04, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x02, 0xF8, 0xCC, 0x17, 0x8E,
          0x29}},
        {"string list with header and payload scrambled",
         0,
         4014,
         {0x02, 0x00, 'a', 'b', 0x00, 'c', 0x00},
         0x0030,
         nullptr,
         {0x10, 0x04, 0x12, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x03, 0x02, 0xF4,
          0xCC, 0x17, 0x8E, 0x29, 0xF6, 0x6B, 0xD0, 0x61, 0xD8, 0x11, 0x4F}},
        {"sender block with the inner header",
         7,
         0,
         {0xAA, 0xBB},
         0,
         "u1",
         {0x10, 0x04, 0x24, 0x00, 0x00, 0x07, 0x00, 0x00,
          0x04, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // outer header, flag 0x0400
          0x01, 0x00, 0x07, 0x00, 'u',  '1',  0x00,        // block: 1, L = 2 + 5, the name
          0x10, 0x04, 0x0D, 0x00, 0x00, 0x07, 0x00, 0x00,
          0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // inner header: body alone
          0xAA, 0xBB}},
        {"public flag is kept in the header",
         1,
         3,
         {0x00, 0x00},
         0x0040,
         nullptr,
         {0x10, 0x04, 0x0D, 0x00, 0x00, 0x01, 0x00, 0x40, 0x00, 0x03, 0x02, 0x03, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00}},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.channel, c.id, c.body, c.flags, c.sender), c.wire);
    }
}

TEST_F(LinkBuild, ScramblingIsUndoneByTheSameStepAndFollowsTheFlag) {
    Bytes header = {0x10, 0x04, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x03, 0x02, 0xA2, 0x0F, 0x00, 0x00, 0x00};
    const Bytes plain = header;
    // The second argument is the wanted state, not a command to toggle. Bit 0x10 in byte 7 records
    // the current state and stays readable because scrambling starts at byte 11. Without that
    // record a second call would undo the first, since XOR is its own inverse.
    netsession::ScrambleHeader(header.data(), false);  // already clear: nothing changes
    EXPECT_EQ(header, plain);
    netsession::ScrambleHeader(header.data(), true);
    EXPECT_EQ(header[7], 0x10);
    EXPECT_EQ(Bytes(header.begin() + 11, header.end()), (Bytes{0xF8, 0xCC, 0x17, 0x8E, 0x29}));
    netsession::ScrambleHeader(header.data(), true);  // already scrambled: nothing changes
    EXPECT_EQ(header[11], 0xF8);
    netsession::ScrambleHeader(header.data(), false);
    EXPECT_EQ(header, plain);

    // A long payload runs the vector path; every byte must follow (i + 5) mod 26.
    Bytes payload(1000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    Bytes copy = payload;
    // The body has its own state bit, 0x20, in the same header byte. The header was returned to
    // clear above, so the byte must be exactly 0x20 afterwards.
    netsession::ScrambleBody(header.data(), copy.data(), copy.size(), true);
    EXPECT_EQ(copy, linktest::ScrambledPayload(payload));
    EXPECT_EQ(header[7], 0x20);
    netsession::ScrambleBody(header.data(), copy.data(), copy.size(), false);
    EXPECT_EQ(copy, payload);
}

TEST_F(LinkBuild, CompressionIsKeptOnlyWhenItHalves) {
    Bytes repetitive;
    for (int i = 0; i < 4096; ++i)
        repetitive.push_back(static_cast<std::uint8_t>("tandelo"[i % 7]));
    // Flag 0x0002 is a request. It stays in the header only if the compressed form is used, so a
    // reader can rely on it.
    const Bytes wire = Build(3, 0, repetitive, 0x0002);
    ASSERT_GE(wire.size(), 16u);
    EXPECT_EQ(wire[7] | (wire[8] << 8), 0x0002);
    EXPECT_EQ(wire[13] | (wire[14] << 8) | (wire[15] << 16), 4096);  // aux = plain length
    const std::size_t payload = wire.size() - 16;
    EXPECT_EQ(wire[2] | (wire[3] << 8) | (wire[4] << 16), static_cast<int>(payload + 11));
    // The compressed payload must be at most half the plain size, here 2048 bytes for 4096.
    EXPECT_LE(payload * 2, repetitive.size());
    Bytes inflated(repetitive.size());
    uLongf inflatedLength = static_cast<uLongf>(inflated.size());
    // The payload is a plain zlib stream with no prefix of its own. The size needed to inflate it
    // comes from the aux field.
    ASSERT_EQ(uncompress(inflated.data(), &inflatedLength, wire.data() + 16, payload), Z_OK);
    EXPECT_EQ(inflatedLength, repetitive.size());
    EXPECT_EQ(inflated, repetitive);

    // Random bytes do not halve: sent plain, flag clear, aux 0.
    std::mt19937 rng(7);
    Bytes noise(512);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const Bytes plain = Build(3, 0, noise, 0x0002);
    EXPECT_EQ(plain, linktest::Frame(3, 0, noise, 0, 0x0203, 0));

    // With a sender block the body is never compressed.
    const Bytes withSender = Build(3, 0, repetitive, 0x0002, "host:7:x");
    EXPECT_EQ(withSender[7] | (withSender[8] << 8), 0x0400);
    // The parts are the outer header (16), the sender block (4 + 8 name bytes + a zero = 13), the
    // inner header (16) and the untouched body.
    EXPECT_EQ(withSender.size(), 16 + 13 + 16 + repetitive.size());
    EXPECT_EQ(Bytes(withSender.end() - static_cast<long>(repetitive.size()), withSender.end()),
              repetitive);
}

TEST_F(LinkBuild, CipherEnciphersTheWholePayloadAndAddsThePadCount) {
    // RFC 2144 B.1: this 128-bit key turns 01 23 45 67 89 AB CD EF into 23 8B 4F E5 84 7E 44 B2.
    const Bytes key = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                       0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};
    CipherOn(key);
    const Bytes block = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // Scrambling is asked for with 0x0030, but enciphering takes its place: the low flag byte is 0
    // and the id stays readable as 03 14. Flag 0x1000 marks the enciphered payload, and the length
    // is 8 + 11 = 19, or 0x13.
    EXPECT_EQ(Build(0, 5123, block, 0x0030),
              (Bytes{0x10, 0x04, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x02, 0x03,
                     0x14, 0x00, 0x00, 0x00, 0x23, 0x8B, 0x4F, 0xE5, 0x84, 0x7E, 0x44, 0xB2}));

    // 7 bytes: one enciphered block (zero-filled) and the clear pad count 2; payload 9.
    const Bytes seven = {'s', 'e', 'v', 'e', 'n', '!', '?'};
    // The high flag byte is 0x30: 0x10 for enciphered and 0x20 for the pad count. The length
    // counts the padded payload, 9 + 11 = 20, or 0x14.
    const Bytes wire = Build(0, 5123, seven, 0);
    const Bytes expected =
        linktest::Join({{0x10, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x03, 0x02, 0x03,
                         0x14, 0x00, 0x00, 0x00},
                        OpenSslEncipherBlocks(key, {'s', 'e', 'v', 'e', 'n', '!', '?', 0x00}),
                        {0x02}});
    EXPECT_EQ(wire, expected);

    // An empty body is not enciphered: it is scrambled as asked.
    EXPECT_EQ(Build(0, 4002, {}, 0x0010), (Bytes{0x10, 0x04, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                 0x00, 0x03, 0x02, 0xF8, 0xCC, 0x17, 0x8E, 0x29}));
}

TEST_F(LinkBuild, CipherOnWithoutAKeyRefusesRatherThanSendingClearText) {
    context.SetCipher(std::make_shared<netsession::CCast128>(nullptr, 0));
    context.SetCipherOn(true);
    Bytes out;
    // The switch alone decides that the message must be enciphered. With no key the build fails
    // instead of falling back to clear or scrambled bytes.
    EXPECT_EQ(BuildLinkMessage(context, 0, 5123, Bytes{1, 2, 3}, nullptr, 0, true, false, out),
              platform::kErrorInvalidData);
}

TEST_F(LinkBuild, HttpFramingCarriesTheFinalLength) {
    const std::string head =
        "POST http://10.0.0.1:80/Proxy HTTP/1.1\r\nHost: 10.0.0.1:80\r\n"
        "Content-Type: application/octet-stream\r\nProxy-Connection: Keep-Alive\r\n"
        "Proxy-Authorization: \r\nContent-Length: ";
    // The stored head ends right after "Content-Length: ", so the builder has to append the number
    // and the blank line itself.
    context.SetRequestHead(head);
    EXPECT_EQ(Build(6, 4002, {}, 0x0010, nullptr, true),
              linktest::Join({linktest::Text(head + "16\r\n\r\n"),
                              {0x10, 0x04, 0x0B, 0x00, 0x00, 0x06, 0x00, 0x10, 0x00, 0x03, 0x02,
                               0xF8, 0xCC, 0x17, 0x8E, 0x29}}));
    // Without the HTTP flag the head is left off.
    EXPECT_EQ(Build(6, 4002, {}, 0, nullptr, false).size(), 16u);

    // 83 bytes: 99 in clear, but the cipher pads them to 88 + 1, so the total is 105.
    const Bytes key = linktest::Text("session-key-1234");
    CipherOn(key);
    Bytes body(83);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i);
    // 83 bytes leave 3 in the last block, so the fill is 5 zero bytes and the count is 9 - 3 = 6.
    // The payload is 89 bytes, the length field 89 + 11 = 100, or 0x64, and the HTTP length 16 +
    // 89 = 105. A length taken before enciphering would be 6 too small.
    Bytes padded = body;
    padded.resize(88, 0);
    const Bytes expected = linktest::Join({linktest::Text(head + "105\r\n\r\n"),
                                           {0x10, 0x04, 0x64, 0x00, 0x00, 0x03, 0x00, 0x00, 0x30,
                                            0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
                                           OpenSslEncipherBlocks(key, padded),
                                           {0x06}});
    EXPECT_EQ(Build(3, 0, body, 0, nullptr, true), expected);
}

TEST_F(LinkBuild, RecorderSeesTheMessageInClear) {
    const Bytes body = {0x02, 0x00, 'a', 0x00, 'b', 0x00};
    CipherOn(linktest::Text("0123456789"));
    // Asks for both scramblings (0x10 and 0x20) as well as 0x40, with the cipher on. The recorded
    // copy keeps just 0x40, because the other bits describe changes that have not been made to it.
    Build(1, 3, body, 0x0070);
    ASSERT_EQ(context.built.size(), 1u);
    EXPECT_EQ(context.built[0], linktest::Frame(1, 3, body, 0x0040, 0x0203));
}

TEST_F(LinkBuild, OversizedFieldsAreRefused) {
    Bytes out;
    // The sender block stores its length in two bytes, so a name of 70000 characters cannot be
    // described and must be refused, not cut short.
    const std::string longName(70000, 'n');
    EXPECT_EQ(BuildLinkMessage(context, 0, 0, Bytes{1}, longName.c_str(), 0, true, false, out),
              platform::kErrorInvalidParameter);
    // One byte over the limit, to pin the exact boundary.
    const Bytes huge(netsession::kMaxLinkPayload + 1);
    EXPECT_EQ(BuildLinkMessage(context, 0, 0, huge, nullptr, 0, true, false, out),
              platform::kErrorInvalidParameter);
}

TEST(StringList, PackWritesPrefixCountStringsAndTail) {
    const char* strings[] = {"skip", "ab", nullptr, "c"};
    const Bytes tail = {0xEE, 0xFF};
    // The arguments after the list are the prefix size, 3, and the number of strings to skip, 1.
    // Three strings remain, and the null one is counted and written as an empty string, so the
    // later ones keep their index.
    EXPECT_EQ(*netsession::PackStringList(strings, 3, 1, false, tail),
              (Bytes{0, 0, 0, 3, 0, 'a', 'b', 0, 0, 'c', 0, 0xEE, 0xFF}));
    // The count at offset 0 with room for the caller's prefix behind it.
    EXPECT_EQ(*netsession::PackStringList(strings, 2, 3, true), (Bytes{1, 0, 0, 0, 'c', 0}));
    // The count field has two bytes and ends at 65535. Packing 70000 strings returns no value
    // instead of a wrapped count.
    std::vector<const char*> many(70000, "x");
    EXPECT_FALSE(netsession::PackStringList(many, 0, 0, false).has_value());
}

}  // namespace
