// A real squid for tests: started on a free loopback port with a configuration of its own
// and its logs, pid file and password file in a temporary folder, stopped (and the folder
// removed) when the fixture goes. It runs as the current user; as root it runs as the user
// "proxy" (squid refuses to keep root rights), which then owns the folder.
//
// It allows CONNECT to any port, forwards plain HTTP (POST included) with keep-alive, and
// optionally demands Basic credentials (checked by basic_ncsa_auth against a generated
// password file) and NTLM (squid's fake helper, which takes any user; its challenges go
// through ntlm_helper_relay, which repairs the target-name field that helper gets wrong).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SquidOptions {
    bool basic = false;
    bool ntlm = false;
    bool ntlmFirst = false;                                  // offer NTLM before Basic
    std::vector<std::pair<std::string, std::string>> users;  // Basic users and passwords
    // Names that squid alone resolves (its own hosts file): name and address.
    std::vector<std::pair<std::string, std::string>> hosts;
    std::chrono::milliseconds startTimeout{30000};
};

class SquidFixture {
  public:
    explicit SquidFixture(SquidOptions options = {});
    ~SquidFixture();
    SquidFixture(const SquidFixture&) = delete;
    SquidFixture& operator=(const SquidFixture&) = delete;

    // Starts squid and waits, within the options' time-out, until it accepts connections.
    // False, with Error() saying why, when it did not come up.
    bool Start();
    void Stop();

    const std::string& Error() const { return error_; }
    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    const std::filesystem::path& Directory() const { return directory_; }

    // The access log: one line per request, "<status> <method> <url> <user>" (user "-" when
    // none authenticated).
    std::vector<std::string> AccessLog() const;
    std::string CacheLog() const;

  private:
    bool WriteFiles();
    bool WaitUntilAccepting();

    SquidOptions options_;
    std::filesystem::path directory_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace testsupport
