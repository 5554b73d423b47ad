#include "session/proxy/proxy_prompt.h"

#include "platform/errors.h"

namespace netsession {
namespace {

void SetFromField(std::optional<std::string>& parameter, const std::string& field) {
    if (!field.empty()) parameter = field.substr(0, kProxyDialogFieldLength);
}

bool IsSet(const std::optional<std::string>& parameter) {
    return parameter.has_value() && !parameter->empty();
}

}  // namespace

int GetUserPswd(ProxyParameterArray& parameters, ProxyPromptProvider& provider) {
    parameters[kProxyUserParameter].reset();
    parameters[kProxyPasswordParameter].reset();
    if (const std::optional<ProxyCredentialAnswer> answer = provider.AskProxyCredentials()) {
        SetFromField(parameters[kProxyUserParameter], answer->user);
        SetFromField(parameters[kProxyPasswordParameter], answer->password);
        SetFromField(parameters[kProxyDomainParameter], answer->domain);
    }
    return IsSet(parameters[kProxyUserParameter]) && IsSet(parameters[kProxyPasswordParameter])
               ? platform::kErrorSuccess
               : platform::kErrorInvalidParameter;
}

int GetProxyPort(ProxyParameterArray& parameters, ProxyPromptProvider& provider) {
    parameters[kProxyHostParameter].reset();
    parameters[kProxyPortParameter].reset();
    if (const std::optional<ProxyServerAnswer> answer = provider.AskProxyServer()) {
        SetFromField(parameters[kProxyHostParameter], answer->server);
        SetFromField(parameters[kProxyPortParameter], answer->port);
    }
    return IsSet(parameters[kProxyHostParameter]) && IsSet(parameters[kProxyPortParameter])
               ? platform::kErrorSuccess
               : platform::kErrorInvalidParameter;
}

}  // namespace netsession
