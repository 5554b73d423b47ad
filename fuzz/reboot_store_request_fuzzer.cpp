// The reboot store's request, from any local process: a decoded request encodes back to the
// same bytes, and never holds a text longer than its limit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/reboot/reboot_store_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    netsession::RebootStoreRequest request;
    if (netsession::DecodeRebootStoreRequest({data, size}, request) != 0) return 0;
    if (request.server.size() > netsession::kRebootValueMax ||
        request.helpAddress.size() > netsession::kRebootHelpAddressMax) {
        std::abort();
    }
    const std::vector<std::uint8_t> again = netsession::EncodeRebootStoreRequest(request);
    if (again != std::vector<std::uint8_t>(data, data + size)) std::abort();
    return 0;
}
