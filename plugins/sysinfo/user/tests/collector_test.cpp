// The collector over fake facts: the dispatch rule, the records it builds, the open list
// when the process table cannot be read, and a stop in the middle of a list.
#include "plugins/sysinfo/user/sysinfo_collector.h"

#include <gtest/gtest.h>

#include "plugins/sysinfo/user/tests/fake_facts.h"

namespace sysinfo {
namespace {

using testing::FakeFacts;
using testing::RecordingSink;

Bytes Head(const Bytes& b) { return Bytes(b.begin(), b.begin() + std::min<std::size_t>(4, b.size())); }

TEST(Collector, EachRequestGetsItsAnswer) {
    FakeFacts facts;
    facts.processes = std::vector<ProcessFact>{{1, "init"}, {7, "editor"}};
    facts.titles = {"One", "Two"};
    const struct {
        const char* name;
        Bytes request;
        std::vector<Bytes> heads;  // first four bytes of each answer
    } cases[] = {
        {"hello 1", {0x61}, {{0x51, 2, 1, 0}}},
        {"hello 4", {0x61, 1, 5, 0}, {{0x51, 2, 1, 0}}},
        {"hello 9", {0x61, 1, 5, 0, 9, 9, 9, 9, 9}, {{0x51, 2, 1, 0}}},
        {"overview", {0x79, 1, 4, 0}, {{0x7A, 4, 1, 0}}},
        {"overview of 5", {0x79, 1, 4, 0, 0}, {{0x79, 4, 1, 1}}},
        {"overview of 3", {0x79, 1, 4}, {{0x79, 4, 1, 1}}},
        {"overview of 2", {0x79, 1}, {{0x79, 0, 1, 1}}},
        {"apps of 1", {0x90}, {{0x90, 0, 1, 1}}},
        {"procs of 3", {0xA0, 1, 5}, {{0xA0, 5, 1, 1}}},
        {"apps", {0x90, 1, 6, 0},
         {{0xA2, 6, 1, 0}, {0x91, 6, 1, 0}, {0x91, 6, 1, 0}, {0xA3, 6, 1, 0}}},
        {"procs", {0xA0, 1, 5, 0},
         {{0xA2, 5, 1, 0}, {0xA1, 5, 1, 0}, {0xA1, 5, 1, 0}, {0xA3, 5, 1, 0}}},
        {"unknown 0x62", {0x62, 1, 5, 0}, {}},
        {"empty", {}, {}},
        {"a reply type", {0x51, 2, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        CSysInfoCollector collector(facts, sink);
        collector.OnRequest(c.request);
        ASSERT_EQ(sink.posted.size(), c.heads.size());
        for (std::size_t i = 0; i < c.heads.size(); ++i) {
            EXPECT_EQ(Head(sink.posted[i]), c.heads[i]) << i;
            // A status reply has the header's length.
            EXPECT_EQ(sink.posted[i].size(), ReplyLength(c.heads[i][0]).value_or(4)) << i;
        }
    }
}

TEST(Collector, TheOverviewSaturatesMemoryAndConvertsAndCutsItsTexts) {
    FakeFacts facts;
    facts.overview.totalPhys = 16ull << 30;
    facts.overview.availPhys = 700ull << 20;
    facts.overview.totalVirtual = 0xFFFFFFFFull;
    facts.overview.computerName = "a-very-long-host-name";
    facts.overview.userName = "J\xC3\xBCrgen";
    facts.overview.processorText = "\xE6\x97\xA5 CPU";
    facts.overview.servicePack = "Linux " + std::string(200, 'r');
    RecordingSink sink;
    CSysInfoCollector collector(facts, sink);
    collector.OnRequest(Bytes{0x79, 1, 4, 0});
    ASSERT_EQ(sink.posted.size(), 1u);
    SSysOverview o;
    ASSERT_TRUE(ReadOverviewReply(sink.posted[0], o));
    EXPECT_EQ(o.memory.totalPhys, 0xFFFFFFFFu);
    EXPECT_EQ(o.memory.availPhys, 700u << 20);
    EXPECT_EQ(o.memory.totalVirtual, 0xFFFFFFFFu);
    EXPECT_EQ(o.computerName, "a-very-long-hos");
    EXPECT_EQ(o.userName, "J\xFCrgen");
    EXPECT_EQ(o.processorText, "? CPU");
    EXPECT_EQ(o.version.servicePack.size(), 127u);
}

TEST(Collector, AnUnreadableProcessTableAnswersTheListBeginAlone) {
    FakeFacts facts;
    facts.processes = std::nullopt;
    RecordingSink sink;
    CSysInfoCollector collector(facts, sink);
    collector.OnRequest(Bytes{0xA0, 1, 5, 0});
    ASSERT_EQ(sink.posted.size(), 1u);
    EXPECT_EQ(sink.posted[0], (Bytes{0xA2, 5, 1, 0}));
}

TEST(Collector, NothingIsPostedOnceTheSinkStops) {
    FakeFacts facts;
    facts.processes = std::vector<ProcessFact>(300, ProcessFact{5, "x"});
    RecordingSink sink;
    sink.stopAfter = 10;
    CSysInfoCollector collector(facts, sink);
    collector.OnProcesses(5);
    EXPECT_EQ(sink.posted.size(), 10u);
    EXPECT_NE(sink.posted.back()[0], SI_LIST_END);
}

TEST(Collector, AnEmptyDesktopAnswersBeginAndEndOnly) {
    FakeFacts facts;
    RecordingSink sink;
    CSysInfoCollector collector(facts, sink);
    collector.OnRequest(Bytes{0x90, 1, 6, 0});
    ASSERT_EQ(sink.posted.size(), 2u);
    EXPECT_EQ(sink.posted[0], (Bytes{0xA2, 6, 1, 0}));
    EXPECT_EQ(sink.posted[1], (Bytes{0xA3, 6, 1, 0}));
}

}  // namespace
}  // namespace sysinfo
