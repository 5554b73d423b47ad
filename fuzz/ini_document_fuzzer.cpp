// INI text of any shape: parsing never fails, and what it serialises reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = platform::IniDocument::Parse(text);
    const auto out = doc.Serialize();
    if (platform::IniDocument::Parse(out).Serialize() != out) std::abort();
    for (const auto& section : doc.SectionNames()) (void)doc.Find(section, "key");
    return 0;
}
