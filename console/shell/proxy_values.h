// The main frame's proxy values: the proxy server of the Proxy Settings page, and the
// credentials of that page or of the "Proxy Authentication" dialog. They live in memory only,
// in Windows-1252 as they go to netsession.
#pragma once

#include <optional>
#include <string>

namespace console {

struct ProxyValues {
    bool enabled = false;  // "Use proxy server"
    std::string host;
    std::string port;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> domain;
};

}  // namespace console
