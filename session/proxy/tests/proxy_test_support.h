// Helpers for the proxy tests: a LinkContext that answers proxy challenges with the proxy
// authentication module, and small byte helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/proxy/proxy_auth.h"
#include "session/wire/link_context.h"

namespace proxytest {

inline std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A link whose proxy step is the proxy authentication module, as the connection wires it.
class ProxiedLink : public netsession::LinkContext {
  public:
    explicit ProxiedLink(netsession::ProxyAuthSettings settings) : settings_(std::move(settings)) {
        settings_.stop = &StopEvent();
    }

    int HandleProxyStatus(netsession::StreamSlot slot, int status,
                          std::span<const std::uint8_t> request, bool& statusLineRead) override {
        ++proxySteps;
        std::optional<netsession::ProxyScheme> scheme;
        const int result = netsession::HandleProxyStatus(*this, slot, status, request, settings_,
                                                         statusLineRead, scheme);
        if (result == 0) {
            settings_.keptScheme = scheme;
            keptScheme = scheme;
        }
        return result;
    }

    netsession::ProxyAuthSettings& Settings() { return settings_; }

    int proxySteps = 0;
    std::optional<netsession::ProxyScheme> keptScheme;

  private:
    netsession::ProxyAuthSettings settings_;
};

}  // namespace proxytest
