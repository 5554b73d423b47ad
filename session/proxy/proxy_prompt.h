// The two questions netsession may have to ask while connecting: the proxy credentials
// (dialog 101, "Proxy Authentication") and the proxy server (dialog 102, "Proxy Server").
// netsession asks through a provider: the console's opens the dialogs; tests and the remote
// agent use one that answers without asking.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace netsession {

// An edit field of either dialog takes at most this many characters.
inline constexpr std::size_t kProxyDialogFieldLength = 63;

// The connection parameters that the dialogs fill (indices into the 12 parameters).
inline constexpr int kProxyHostParameter = 4;
inline constexpr int kProxyPortParameter = 5;
inline constexpr int kProxyUserParameter = 6;
inline constexpr int kProxyPasswordParameter = 7;
inline constexpr int kProxyDomainParameter = 9;

using ProxyParameterArray = std::array<std::optional<std::string>, 12>;

struct ProxyCredentialAnswer {
    std::string user;
    std::string password;
    std::string domain;
};

struct ProxyServerAnswer {
    std::string server;
    std::string port;
};

class ProxyPromptProvider {
  public:
    virtual ~ProxyPromptProvider() = default;
    // Dialog 101: "Please enter Proxy User-Id and Password:". Nothing when cancelled.
    virtual std::optional<ProxyCredentialAnswer> AskProxyCredentials() = 0;
    // Dialog 102: "Please enter Proxy Server and Port:". Nothing when cancelled.
    virtual std::optional<ProxyServerAnswer> AskProxyServer() = 0;
};

// Answers with what it was given, without asking anyone; an empty answer is a cancel.
class FixedProxyPromptProvider final : public ProxyPromptProvider {
  public:
    FixedProxyPromptProvider() = default;
    FixedProxyPromptProvider(std::optional<ProxyCredentialAnswer> credentials,
                             std::optional<ProxyServerAnswer> server)
        : credentials_(std::move(credentials)), server_(std::move(server)) {}

    std::optional<ProxyCredentialAnswer> AskProxyCredentials() override { return credentials_; }
    std::optional<ProxyServerAnswer> AskProxyServer() override { return server_; }

  private:
    std::optional<ProxyCredentialAnswer> credentials_;
    std::optional<ProxyServerAnswer> server_;
};

// Asks through the prompts the program installed (SetUserPrompts); a question without a
// prompt, or with none installed, is answered as cancelled.
class InstalledProxyPromptProvider final : public ProxyPromptProvider {
  public:
    std::optional<ProxyCredentialAnswer> AskProxyCredentials() override;
    std::optional<ProxyServerAnswer> AskProxyServer() override;
};

// Clears the proxy user and password, asks for credentials and sets the user, password and
// domain from each non-empty answer (cut to 63 characters). 0 when user and password are
// both set, else kErrorInvalidParameter (87), which a cancel always gives.
int GetUserPswd(ProxyParameterArray& parameters, ProxyPromptProvider& provider);

// Clears the proxy host and port, asks for the proxy server and sets them from the answer.
// 0 when both are set, else 87.
int GetProxyPort(ProxyParameterArray& parameters, ProxyPromptProvider& provider);

}  // namespace netsession
