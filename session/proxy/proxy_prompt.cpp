#include "session/proxy/proxy_prompt.h"

#include <string.h>

#include "platform/errors.h"
#include "session/util/user_prompts.h"

namespace netsession {
namespace {

void SetFromField(std::optional<std::string>& parameter, const std::string& field) {
    if (!field.empty()) parameter = field.substr(0, kProxyDialogFieldLength);
}

bool IsSet(const std::optional<std::string>& parameter) {
    return parameter.has_value() && !parameter->empty();
}

// An edit value as the caller left it in its buffer: up to the first NUL, at most the room.
std::string FieldText(const char* buffer) {
    std::size_t length = 0;
    while (length < kPromptFieldSize - 1 && buffer[length] != '\0') ++length;
    return std::string(buffer, length);
}

}  // namespace

std::optional<ProxyCredentialAnswer> InstalledProxyPromptProvider::AskProxyCredentials() {
    const std::optional<NETSESSION_PROMPTS> prompts = UserPrompts();
    if (!prompts || prompts->askProxyCredentials == nullptr) return std::nullopt;
    char user[kPromptFieldSize] = {};
    char password[kPromptFieldSize] = {};
    char domain[kPromptFieldSize] = {};
    const int ok = prompts->askProxyCredentials(prompts->context, user, password, domain);
    ProxyCredentialAnswer answer{FieldText(user), FieldText(password), FieldText(domain)};
    ::explicit_bzero(password, sizeof password);  // the answer holds its own copy
    if (ok == 0) return std::nullopt;
    return answer;
}

std::optional<ProxyServerAnswer> InstalledProxyPromptProvider::AskProxyServer() {
    const std::optional<NETSESSION_PROMPTS> prompts = UserPrompts();
    if (!prompts || prompts->askProxyServer == nullptr) return std::nullopt;
    char server[kPromptFieldSize] = {};
    char port[kPromptFieldSize] = {};
    if (prompts->askProxyServer(prompts->context, server, port) == 0) return std::nullopt;
    return ProxyServerAnswer{FieldText(server), FieldText(port)};
}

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
