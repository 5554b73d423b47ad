// Proxy discovery through libproxy: the environment's proxy setting, and a proxy script
// (PAC) served by a local HTTP responder; and the two proxy questions.
#include "session/proxy/proxy_discovery.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"
#include "session/proxy/proxy_prompt.h"
#include "tests/support/http_responder.h"

namespace {

using platform::testing::ScopedEnv;
using testsupport::HttpRequest;
using testsupport::HttpResponder;
using testsupport::HttpResponse;

// libproxy reads only the environment's variables, whatever the desktop says.
struct EnvironmentOnly {
    ScopedEnv order{"PX_CONFIG_ORDER", "config_envvar"};
    ScopedEnv noProxy{"no_proxy", std::nullopt};
    ScopedEnv upperNoProxy{"NO_PROXY", std::nullopt};
    ScopedEnv upper{"HTTP_PROXY", std::nullopt};
};

TEST(ProxyDiscovery, TheEnvironmentsProxySettingIsTaken) {
    EnvironmentOnly only;
    {
        ScopedEnv proxy("http_proxy", "http://127.0.0.1:3128");
        const auto found = netsession::ReadBrowserProxy("collab.example");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->host, "127.0.0.1");
        EXPECT_EQ(found->port, "3128");
    }
    {
        // No setting: a direct connection, so nothing changes.
        ScopedEnv proxy("http_proxy", std::nullopt);
        std::string text;
        EXPECT_EQ(netsession::DiscoverProxyScript("collab.example", text),
                  platform::kErrorBadFormat);
        EXPECT_FALSE(netsession::ReadBrowserProxy("collab.example"));
    }
}

TEST(ProxyDiscovery, AProxyScriptServedLocallyNamesTheProxy) {
    // The script sends one domain direct and everything else through a proxy; it is asked
    // for "http://<server>/Proxy".
    HttpResponder pac([](const HttpRequest&) {
        HttpResponse response =
            HttpResponse::Text(200,
                               "function FindProxyForURL(url, host) {\n"
                               "  if (shExpMatch(host, \"*.inside.example\")) return \"DIRECT\";\n"
                               "  if (url.indexOf(\"/Proxy\") < 0) return \"DIRECT\";\n"
                               "  return \"PROXY 127.0.0.1:3999; DIRECT\";\n"
                               "}\n");
        response.headers.emplace_back("Content-Type", "application/x-ns-proxy-autoconfig");
        return response;
    });
    EnvironmentOnly only;
    ScopedEnv proxy("http_proxy", "pac+" + pac.Url("/proxy.pac"));

    std::string text;
    ASSERT_EQ(netsession::DiscoverProxyScript("collab.example", text), 0);
    EXPECT_EQ(text, "127.0.0.1:3999");
    const auto found = netsession::ReadBrowserProxy("collab.example");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->host, "127.0.0.1");
    EXPECT_EQ(found->port, "3999");
    EXPECT_FALSE(netsession::ReadBrowserProxy("srv.inside.example"));
    EXPECT_GE(pac.RequestCount(), 1);
}

TEST(ProxyDiscovery, ProxyTextIsSplitAtItsFirstColon) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", std::pair<std::string, std::string>{"127.0.0.1", "8080"}},
        {"10.1.2.3", std::pair<std::string, std::string>{"10.1.2.3", "80"}},
        {":8080", std::nullopt},
        {"10.1.2.3:", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto address = netsession::SplitProxyText(c.text);
        ASSERT_EQ(address.has_value(), c.expected.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(address->host, c.expected->first);
            EXPECT_EQ(address->port, c.expected->second);
        }
    }
}

TEST(ProxyPrompts, AnswersFillTheParametersAndACancelGives87) {
    netsession::ProxyParameterArray parameters;
    parameters[netsession::kProxyUserParameter] = "old";
    parameters[netsession::kProxyPasswordParameter] = "old";
    parameters[netsession::kProxyDomainParameter] = "KEPT";

    netsession::FixedProxyPromptProvider cancel;
    EXPECT_EQ(netsession::GetUserPswd(parameters, cancel), platform::kErrorInvalidParameter);
    EXPECT_FALSE(parameters[netsession::kProxyUserParameter]);
    EXPECT_FALSE(parameters[netsession::kProxyPasswordParameter]);
    EXPECT_EQ(parameters[netsession::kProxyDomainParameter], "KEPT");
    EXPECT_EQ(netsession::GetProxyPort(parameters, cancel), platform::kErrorInvalidParameter);

    // An empty domain leaves the one there; a long field is cut to 63 characters.
    const std::string longUser(80, 'u');
    netsession::FixedProxyPromptProvider answer(
        netsession::ProxyCredentialAnswer{longUser, "pw", ""},
        netsession::ProxyServerAnswer{"proxy.corp", "8080"});
    EXPECT_EQ(netsession::GetUserPswd(parameters, answer), 0);
    EXPECT_EQ(parameters[netsession::kProxyUserParameter], std::string(63, 'u'));
    EXPECT_EQ(parameters[netsession::kProxyPasswordParameter], "pw");
    EXPECT_EQ(parameters[netsession::kProxyDomainParameter], "KEPT");
    EXPECT_EQ(netsession::GetProxyPort(parameters, answer), 0);
    EXPECT_EQ(parameters[netsession::kProxyHostParameter], "proxy.corp");
    EXPECT_EQ(parameters[netsession::kProxyPortParameter], "8080");

    // A user without a password is not enough.
    netsession::FixedProxyPromptProvider half(netsession::ProxyCredentialAnswer{"u", "", "D"},
                                              std::nullopt);
    EXPECT_EQ(netsession::GetUserPswd(parameters, half), platform::kErrorInvalidParameter);
    EXPECT_EQ(parameters[netsession::kProxyUserParameter], "u");
    EXPECT_FALSE(parameters[netsession::kProxyPasswordParameter]);
}

}  // namespace
