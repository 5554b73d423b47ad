#include "session/lifecycle/transport_downloads.h"

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/link/transport.h"

namespace netsession {
namespace {

std::string Parameter(const Connection& connection, int index) {
    const auto& value = connection.Parameters()[static_cast<std::size_t>(index)];
    return value ? *value : std::string();
}

}  // namespace

DownloadOptions ConnectionDownloadOptions(Connection& connection) {
    DownloadOptions options;
    ProxyParameters proxy = connection.Transport().Proxy();
    if (!proxy.Given()) {
        proxy.host = Parameter(connection, kProxyHostParameter);
        proxy.port = Parameter(connection, kProxyPortParameter);
        proxy.credentials.user = Parameter(connection, kProxyUserParameter);
        proxy.credentials.password = Parameter(connection, kProxyPasswordParameter);
        proxy.credentials.domain = Parameter(connection, kProxyDomainParameter);
    }
    if (proxy.Given()) options.proxy = proxy.host + ":" + (proxy.port.empty() ? "80" : proxy.port);
    options.proxyCredentials = proxy.credentials;
    options.stop = &connection.StopEvent();
    return options;
}

int InitSessionSettings(Connection& connection, const char* webServer, int sessionType,
                        bool https) {
    connection.SetRoleFromSessionType(sessionType);
    if (connection.Offline() || connection.SessionSettingsFile().HasFile()) {
        return platform::kErrorSuccess;
    }
    if (webServer == nullptr) return platform::kErrorInvalidParameter;
    SettingsRequest request;
    request.webServer = webServer;
    request.sessionId = Parameter(connection, 2);
    request.userId = Parameter(connection, 3);
    request.sessionType = sessionType;
    request.https = https;
    request.download = ConnectionDownloadOptions(connection);
    return connection.SessionSettingsFile().Init(request);
}

void GetSessionSetting(Connection& connection, const char* section, const char* key, char* buffer,
                       int size, const IniDefaults& defaults) {
    if (section == nullptr || key == nullptr || buffer == nullptr || size <= 0) return;
    const std::optional<std::string> value = connection.SessionSettingsFile().Lookup(
        section, key, connection.SettingsPrefix(), connection.RoleText(), defaults);
    CopyIniValue(value, buffer, static_cast<std::size_t>(size));
}

}  // namespace netsession
