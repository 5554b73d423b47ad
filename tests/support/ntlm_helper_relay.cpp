// A go-between for squid and its fake NTLM helper (ntlm_fake_auth): every line from squid
// goes to the helper and every answer back, except that a challenge ("TT <base64>") whose
// target-name field points outside the message (as the helper of squid 5 writes it) is laid
// out again with the same flags, challenge and name, so that a real NTLM client accepts it.
//
//   ntlm_helper_relay <helper> [helper arguments...]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "session/util/base64.h"

namespace {

constexpr std::uint32_t kFlagVersion = 0x02000000;
constexpr std::uint32_t kFlagTargetInfo = 0x00800000;
constexpr std::size_t kChallengeHead = 48;

std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t Read16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The challenge again, laid out soundly; the message as it was when it needs nothing.
std::vector<std::uint8_t> Repair(const std::vector<std::uint8_t>& m) {
    if (m.size() < 32 || std::memcmp(m.data(), "NTLMSSP", 8) != 0 || Read32(m, 8) != 2) return m;
    const std::uint16_t nameLength = Read16(m, 12);
    const std::uint32_t nameOffset = Read32(m, 16);
    if (std::uint64_t{nameOffset} + nameLength <= m.size()) return m;
    if (nameLength > m.size() - 32) return m;
    // The name is what the message ends with.
    const std::vector<std::uint8_t> name(m.end() - nameLength, m.end());
    std::vector<std::uint8_t> out(m.begin(), m.begin() + 12);
    Put16(out, nameLength);
    Put16(out, nameLength);
    Put32(out, kChallengeHead);
    Put32(out, Read32(m, 20) & ~(kFlagVersion | kFlagTargetInfo));
    out.insert(out.end(), m.begin() + 24, m.begin() + 32);  // the server challenge
    out.insert(out.end(), 8, 0);                            // reserved
    Put16(out, 0);                                          // no target information
    Put16(out, 0);
    Put32(out, kChallengeHead);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

bool ReadLine(FILE* in, std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    return !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <helper> [arguments...]\n", argv[0]);
        return 2;
    }
    int toHelper[2];
    int fromHelper[2];
    if (::pipe(toHelper) != 0 || ::pipe(fromHelper) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::dup2(toHelper[0], STDIN_FILENO);
        ::dup2(fromHelper[1], STDOUT_FILENO);
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        ::close(fromHelper[1]);
        ::execv(argv[1], argv + 1);
        _exit(127);
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    FILE* helperIn = ::fdopen(toHelper[1], "w");
    FILE* helperOut = ::fdopen(fromHelper[0], "r");
    if (helperIn == nullptr || helperOut == nullptr) return 1;

    std::string line;
    while (ReadLine(stdin, line)) {
        std::fprintf(helperIn, "%s\n", line.c_str());
        std::fflush(helperIn);
        if (!ReadLine(helperOut, line)) break;
        if (line.starts_with("TT ")) {
            const std::size_t end = line.find(' ', 3);
            const std::string token = line.substr(3, end == std::string::npos ? end : end - 3);
            const std::string rest = end == std::string::npos ? "" : line.substr(end);
            line = "TT " + netsession::Base64Encode(Repair(netsession::Base64Decode(token))) + rest;
        }
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::fclose(helperIn);
    std::fclose(helperOut);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
