// The collector's request reader and dispatch over fixed fake facts: the input is a series of
// requests, each a length byte and that many bytes. Every answer must have its exact length.
#include <cstdint>
#include <cstdlib>

#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "plugins/sysinfo/user/sysinfo_collector.h"
#include "plugins/sysinfo/user/tests/fake_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sysinfo::testing::FakeFacts facts;
    facts.overview.computerName = "pc\xC3\xA9-name-longer-than-fifteen";
    facts.overview.servicePack = std::string(300, 'L');
    facts.processes = std::vector<sysinfo::ProcessFact>{{1, "init"}, {2, std::string(400, 'p')},
                                                        {3, "\xE6\x97\xA5\xFF"}};
    facts.titles = {"One", std::string(100, 't'), "\xF0\x9F\x98\x80"};
    sysinfo::testing::RecordingSink sink;
    sysinfo::CSysInfoCollector collector(facts, sink);
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
        collector.OnRequest(sysinfo::ByteSpan(data + pos + 1, length));
        pos += 1 + length;
    }
    for (const auto& reply : sink.posted) {
        if (reply.size() < sysinfo::kHeaderSize) std::abort();
        const auto length = sysinfo::ReplyLength(reply[0]);
        if (reply.size() != length.value_or(sysinfo::kHeaderSize)) std::abort();
    }
    return 0;
}
