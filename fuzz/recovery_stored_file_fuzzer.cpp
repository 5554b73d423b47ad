// A stored file of the recovery store: the reader refuses damage within its bound, and what it
// reads survives being stored again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/recovery/store/stored_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    std::string out;
    if (recovery::InflateStoredFile(stream, 1u << 20, out) != 0) {
        if (!out.empty()) std::abort();
        return 0;
    }
    std::string again, back;
    if (recovery::DeflateStoredFile(out, again) != 0 ||
        recovery::InflateStoredFile(again, 1u << 20, back) != 0 || back != out)
        std::abort();
    return 0;
}
