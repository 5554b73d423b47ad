#include "plugins/sysinfo/common/sysinfo_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace sysinfo {
namespace {

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
std::string Text(const Bytes& b, std::size_t at, std::size_t field) {
    return FieldText(ByteSpan(b).subspan(at, field));
}

SSysOverview Sample() {
    SSysOverview o;
    o.header = {SI_OVERVIEW_REPLY, 4, 1, 0};
    o.version = {6, 1, 7, 2, "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"};
    o.memory = {42, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666};
    o.processorArchitecture = 9;
    o.processorLevel = 6;
    o.processorRevision = 0x9E0A;
    o.computerName = "pc-ann";
    o.userName = "ann";
    o.windowsFolder = "C:\\usr";
    o.systemFolder = "C:\\usr\\lib";
    o.processorText = "Some CPU @ 3.00GHz";
    return o;
}

TEST(SysinfoMessages, TheOverviewRecordHasEveryFieldAtItsOffsetAndZerosElsewhere) {
    const Bytes b = WriteOverviewReply(Sample());
    ASSERT_EQ(b.size(), kOverviewReplySize);
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0x7A, 4, 1, 0}));
    EXPECT_EQ(U32(b, 4), 148u);
    EXPECT_EQ(U32(b, 8), 6u);
    EXPECT_EQ(U32(b, 12), 1u);
    EXPECT_EQ(U32(b, 16), 7u);
    EXPECT_EQ(U32(b, 20), 2u);
    EXPECT_EQ(Text(b, 24, 128), "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))");
    EXPECT_EQ(U32(b, 152), 32u);
    EXPECT_EQ(U32(b, 156), 42u);
    EXPECT_EQ(U32(b, 160), 0x11111111u);
    EXPECT_EQ(U32(b, 164), 0x22222222u);
    EXPECT_EQ(U32(b, 168), 0x33333333u);
    EXPECT_EQ(U32(b, 172), 0x44444444u);
    EXPECT_EQ(U32(b, 176), 0x55555555u);
    EXPECT_EQ(U32(b, 180), 0x66666666u);
    EXPECT_EQ(U16(b, 184), 9);
    EXPECT_EQ(U16(b, 186), 6);
    EXPECT_EQ(U16(b, 188), 0x9E0A);
    EXPECT_EQ(Text(b, 190, 16), "pc-ann");
    EXPECT_EQ(Text(b, 206, 257), "ann");
    EXPECT_EQ(Text(b, 463, 261), "C:\\usr");
    EXPECT_EQ(Text(b, 724, 261), "C:\\usr\\lib");
    EXPECT_EQ(Text(b, 985, 263), "Some CPU @ 3.00GHz");
    // Every byte after a text's NUL up to the field's end is 0.
    for (const auto [at, field] : {std::pair{24, 128}, {190, 16}, {206, 257}, {463, 261},
                                   {724, 261}, {985, 263}}) {
        const std::size_t used = Text(b, at, field).size();
        for (std::size_t i = at + used; i < static_cast<std::size_t>(at + field); ++i)
            ASSERT_EQ(b[i], 0) << "offset " << i;
    }

    SSysOverview back;
    ASSERT_TRUE(ReadOverviewReply(b, back));
    EXPECT_EQ(back, Sample());
}

TEST(SysinfoMessages, RepliesAreReadOnlyAtTheirExactLength) {
    Bytes overview = WriteOverviewReply(Sample());
    Bytes app = WriteAppRecord(6, "Visible One");
    Bytes proc = WriteProcRecord(5, 4242, "editor-1");
    ASSERT_EQ(app.size(), kAppRecordSize);
    ASSERT_EQ(proc.size(), kProcRecordSize);
    SSysOverview o;
    SMsgHeader h;
    std::string text;
    std::uint32_t id = 0;
    for (const int delta : {-1, 1}) {
        SCOPED_TRACE(delta);
        Bytes o2 = overview, a2 = app, p2 = proc;
        o2.resize(o2.size() + delta);
        a2.resize(a2.size() + delta);
        p2.resize(p2.size() + delta);
        EXPECT_FALSE(ReadOverviewReply(o2, o));
        EXPECT_FALSE(ReadAppRecord(a2, h, text));
        EXPECT_FALSE(ReadProcRecord(p2, h, id, text));
    }
    // A 6-byte overview reply is refused, not read past its end.
    EXPECT_FALSE(ReadOverviewReply(Bytes{0x7A, 4, 1, 0, 0, 0}, o));

    ASSERT_TRUE(ReadAppRecord(app, h, text));
    EXPECT_EQ(h, (SMsgHeader{SI_APP, 6, 1, 0}));
    EXPECT_EQ(text, "Visible One");
    ASSERT_TRUE(ReadProcRecord(proc, h, id, text));
    EXPECT_EQ(h, (SMsgHeader{SI_PROC, 5, 1, 0}));
    EXPECT_EQ(id, 4242u);
    EXPECT_EQ(text, "editor-1");

    for (const auto [type, length] :
         {std::pair<std::uint8_t, std::size_t>{SI_HELLO_REPLY, 4}, {SI_OVERVIEW_REPLY, 1248},
          {SI_APP, 265}, {SI_PROC, 272}, {SI_LIST_BEGIN, 4}, {SI_LIST_END, 4}, {SI_BUSY, 4}})
        EXPECT_EQ(ReplyLength(type), length) << int(type);
    EXPECT_FALSE(ReplyLength(SI_PROCS));
    EXPECT_FALSE(ReplyLength(0x62));
}

TEST(SysinfoMessages, TextsAreCutToTheirFieldsAndAFieldWithoutNulEndsAtItsEnd) {
    // Titles: 63 characters at most.
    const std::string eighty(80, 'T');
    Bytes app = WriteAppRecord(6, eighty);
    SMsgHeader h;
    std::string text;
    ASSERT_TRUE(ReadAppRecord(app, h, text));
    EXPECT_EQ(text, eighty.substr(0, 63));

    // A process name is cut to leave its NUL in the field.
    Bytes proc = WriteProcRecord(5, 1, std::string(400, 'n'));
    std::uint32_t id = 0;
    ASSERT_TRUE(ReadProcRecord(proc, h, id, text));
    EXPECT_EQ(text, std::string(263, 'n'));
    EXPECT_EQ(proc.back(), 0);

    // A peer's field that fills its whole width: read to the field's end, never beyond.
    std::fill(proc.begin() + 8, proc.end(), 'x');
    ASSERT_TRUE(ReadProcRecord(proc, h, id, text));
    EXPECT_EQ(text, std::string(264, 'x'));
    Bytes overview = WriteOverviewReply(Sample());
    std::fill(overview.begin() + 190, overview.begin() + 206, 'c');
    SSysOverview o;
    ASSERT_TRUE(ReadOverviewReply(overview, o));
    EXPECT_EQ(o.computerName, std::string(16, 'c'));
    EXPECT_EQ(o.userName, "ann");
}

TEST(SysinfoMessages, RequestsStatusRepliesAndMarkers) {
    EXPECT_EQ(WriteRequest(SI_PROCS, 5), (Bytes{0xA0, 1, 5, 0}));
    EXPECT_EQ(WriteHelloReply(), (Bytes{0x51, 2, 1, 0}));
    EXPECT_EQ(WriteStatusReply(SI_OVERVIEW, 4), (Bytes{0x79, 4, 1, 1}));
    EXPECT_EQ(WriteListMarker(SI_LIST_END, 6), (Bytes{0xA3, 6, 1, 0}));
}

}  // namespace
}  // namespace sysinfo
