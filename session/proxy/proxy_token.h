// One token exchange with a proxy through GSSAPI: NTLM (gss-ntlmssp), Kerberos and Negotiate
// (SPNEGO), with credentials made from the proxy user, domain and password. The target is
// the service "HTTP@<proxy host>".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/proxy/proxy_request.h"

namespace netsession {

// Credentials acquired for a scheme, kept for the exchanges that follow while the user,
// domain and password stay the same (acquiring them anew each time costs a round of key
// derivation, and the NTLM mechanism keeps memory of every acquisition until the process
// ends). A connection keeps one for its proxy.
class ProxyCredentialCache {
  public:
    ProxyCredentialCache();
    ~ProxyCredentialCache();
    ProxyCredentialCache(const ProxyCredentialCache&) = delete;
    ProxyCredentialCache& operator=(const ProxyCredentialCache&) = delete;

  private:
    friend class ProxySecurityContext;
    struct Entry;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

class ProxySecurityContext {
  public:
    enum class Step { kContinue, kComplete, kFailed };

    // 0 and the context; -1 when the scheme has no GSSAPI mechanism here (Basic, Digest) or
    // the credentials cannot be acquired. `error` says why, for the debug line.
    // With a cache, credentials acquired before for the same scheme, user, domain and
    // password are used again.
    static int Create(ProxyScheme scheme, const ProxyCredentials& credentials,
                      std::string_view proxyHost, std::unique_ptr<ProxySecurityContext>& out,
                      std::string* error = nullptr, ProxyCredentialCache* cache = nullptr);

    ~ProxySecurityContext();
    ProxySecurityContext(const ProxySecurityContext&) = delete;
    ProxySecurityContext& operator=(const ProxySecurityContext&) = delete;

    // Makes the next token from the proxy's last one (empty for the first). kContinue: send
    // output and feed the proxy's answer to the next call; kComplete: send output (when not
    // empty) and the exchange is over; kFailed: the mechanism refused.
    Step Next(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
              std::string* error = nullptr);

    // The user name as handed to the mechanism ("DOMAIN\user" for NTLM, "user@DOMAIN" for
    // Kerberos and Negotiate), and the target service name.
    static std::string UserName(ProxyScheme scheme, const ProxyCredentials& credentials);
    static std::string TargetName(std::string_view proxyHost);

  private:
    struct State;
    explicit ProxySecurityContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace netsession
