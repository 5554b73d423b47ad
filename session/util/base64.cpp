#include "session/util/base64.h"

#include <array>

namespace netsession {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> data, std::string_view append) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4 + append.size());
    std::size_t at = 0;
    for (; at + 3 <= data.size(); at += 3) {
        const std::uint32_t v =
            (std::uint32_t{data[at]} << 16) | (std::uint32_t{data[at + 1]} << 8) | data[at + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - at;
    if (rest != 0) {
        std::uint32_t v = std::uint32_t{data[at]} << 16;
        if (rest == 2) v |= std::uint32_t{data[at + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    out += append;
    return out;
}

std::string Base64Encode(std::string_view data, std::string_view append) {
    return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                        append);
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const int v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A final group of n characters (1 to 3) holds n - 1 whole bytes.
    if (count > 0) {
        group <<= 6 * (4 - count);
        for (int i = 0; i < count - 1; ++i) {
            out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * i)));
        }
    }
    return out;
}

}  // namespace netsession
