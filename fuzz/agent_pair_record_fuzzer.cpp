// The records between the agent's service and its session part, read at both ends: a decoded
// record encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "launch/remoteagent/pair_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    remoteagent::PairRecord record;
    if (remoteagent::DecodePairRecord({data, size}, record) != 0) return 0;
    const std::vector<std::uint8_t> again = remoteagent::EncodePairRecord(record);
    if (again != std::vector<std::uint8_t>(data, data + size)) std::abort();
    return 0;
}
