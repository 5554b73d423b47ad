// This PC's system information as the GET_SYS_INFO reply carries it: the host name (15
// characters), the login name, a version record with platform 2 and the kernel's numbers,
// and a processor record with architecture 9.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugins/filexfer/engine/rfo_engine.h"

namespace ftx {
namespace {

std::string LoginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

}  // namespace

void FillSystemInfo(RfoRecord& reply) {
    utsname names{};
    ::uname(&names);
    std::string host = names.nodename;
    if (host.size() > 15) host.resize(15);
    std::string user = LoginName();
    if (user.size() > 39) user.resize(39);
    reply.SetText(rfo::kSysComputer, 16, host);
    reply.SetText(rfo::kSysUser, 40, user);

    // OSVERSIONINFOA: size, major, minor, build, platform, 128-character service-pack text.
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    const std::size_t v = rfo::kSysVersion;
    reply.SetU32(v, 148);
    reply.SetU32(v + 4, major);
    reply.SetU32(v + 8, minor);
    reply.SetU32(v + 12, build);
    reply.SetU32(v + 16, 2);
    std::string text = std::string("Linux ") + names.release;
    if (text.size() > 127) text.resize(127);
    reply.SetText(v + 20, 128, text);

    // SYSTEM_INFO: architecture (u16), page size, the address range, processor mask and count,
    // processor type, allocation granularity, level and revision.
    const std::size_t c = rfo::kSysCpu;
    reply.bytes[c] = 9;
    reply.SetU32(c + 4, static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE)));
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    reply.SetU32(c + 16, cpus >= 32 ? 0xFFFFFFFFu : (1u << cpus) - 1);
    reply.SetU32(c + 20, cpus);
    reply.SetU32(c + 24, 8664);
    reply.SetU32(c + 28, 65536);
}

}  // namespace ftx
