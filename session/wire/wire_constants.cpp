#include "session/wire/wire_constants.h"

#include <string_view>

namespace netsession {
namespace {

template <std::size_t N>
constexpr std::array<std::uint8_t, N> Bytes(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N && i < text.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

constexpr std::string_view kGreetingText =
    "TANDELO COLLABORATION LINK 1.00\r\nClient-Hello: "  // 47 bytes
    "................"                                   // 16: the hello header goes here
    "\r\nClient-Build: 1.00 Linux64\r\n\r\n";             // 32 bytes
static_assert(kGreetingText.size() == kGreetingSize);

constexpr std::string_view kAnswerText =
    "TANDELO COLLABORATION LINK 1.00\r\nServer-Welcome: accepted\r\nServer-Build: 1.00\r\n";
static_assert(kAnswerText.size() == kGreetingAnswerSize);

}  // namespace

const std::array<std::uint8_t, kScrambleTableSize> kScrambleTable = {
    0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x6B, 0xB1, 0x03, 0xD8, 0x72, 0x4F, 0xE6,
    0x95, 0x3C, 0xA0, 0x1D, 0x87, 0x64, 0xCB, 0x38, 0xEF, 0x52, 0x9A, 0x0B, 0x7D,
};

const std::array<std::uint8_t, kGreetingSize> kGreeting = Bytes<kGreetingSize>(kGreetingText);
const std::array<std::uint8_t, kGreetingAnswerSize> kGreetingAnswer =
    Bytes<kGreetingAnswerSize>(kAnswerText);

}  // namespace netsession
