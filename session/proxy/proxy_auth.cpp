#include "session/proxy/proxy_auth.h"

#include <algorithm>
#include <string_view>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/nocase.h"
#include "session/proxy/proxy_token.h"
#include "session/util/base64.h"

namespace netsession {
namespace {

constexpr int kProxyChallenge = 407;
constexpr int kProxyOk = 200;

// One attempt's state: the request split around its authorization value, and what the
// attempts so far came to.
struct Attempt {
    const ProxyAuthSettings& settings;
    AuthorizationSplit split;
    int lastResult;
};

void Note(std::string_view text) {
    platform::DebugLine(std::string("proxy authentication: ").append(text));
}

int Connect(const ProxyAuthSettings& settings, std::shared_ptr<LinkStream>& out) {
    if (settings.stop != nullptr && settings.stop->IsSet()) return platform::kErrorOperationAborted;
    if (settings.connect) return settings.connect(out);
    return ConnectProxySocket(settings.proxyHost, settings.proxyPort, settings.connectTimeoutMs,
                              settings.stop, out);
}

int SendRequest(LinkStream& stream, const Attempt& attempt, std::string_view value) {
    const std::string request = RebuildWithAuthorization(attempt.split, value);
    return SendAll(
        stream, std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
}

// Reads the status line of the proxy's answer. 0 and status, or an error.
int ReadStatus(LinkStream& stream, const ProxyDeadline& deadline, std::string& line, int& status) {
    const int read = ReadProxyLine(stream, deadline, line);
    if (read != 0) return read;
    return ParseProxyStatusLine(line, status);
}

// A status line that is not a challenge goes back to the stream, for the caller to read.
void PutBackStatusLine(LinkStream& stream, const std::string& line) {
    const std::string again = line + "\r\n";
    stream.Unread(std::span(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
}

// The token that follows "<scheme> " in one of the challenge's Proxy-Authenticate values.
std::optional<std::vector<std::uint8_t>> ChallengeToken(const ProxyReplyHead& head,
                                                        ProxyScheme scheme) {
    const std::string_view name = ProxySchemeName(scheme);
    for (const std::string& value : head.authenticate) {
        if (value.size() <= name.size() || value[name.size()] != ' ') continue;
        if (!platform::EqualNoCase(std::string_view(value).substr(0, name.size()), name)) continue;
        return Base64Decode(std::string_view(value).substr(name.size() + 1));
    }
    return std::nullopt;
}

// Records a failed attempt's result: a new challenge or a transport error replaces the last
// result; a step that failed inside this client (-1) leaves it.
bool Failed(Attempt& attempt, int result) {
    if (result != -1) attempt.lastResult = result;
    return false;
}

bool BasicAuthenticate(Attempt& attempt, ProxyAuthOutcome& outcome) {
    const ProxyAuthSettings& settings = attempt.settings;
    std::shared_ptr<LinkStream> stream;
    int result = Connect(settings, stream);
    if (result != 0) return Failed(attempt, result);
    result = SendRequest(*stream, attempt,
                         ProxyAuthorizationValue(ProxyScheme::kBasic, settings.credentials));
    if (result != 0) return Failed(attempt, result);

    const ProxyDeadline deadline(settings.replyTimeoutMs, settings.stop);
    std::string line;
    int status = 0;
    result = ReadStatus(*stream, deadline, line, status);
    if (result != 0) return Failed(attempt, result);
    // Only "200 " counts: any other answer leaves the next scheme to try.
    if (status != kProxyOk) {
        Note("Basic answered " + std::to_string(status));
        return Failed(attempt, status);
    }
    outcome.stream = std::move(stream);
    outcome.statusLineRead = true;
    return true;
}

bool AuthenticateProxy(ProxyScheme scheme, Attempt& attempt, ProxyAuthOutcome& outcome) {
    const ProxyAuthSettings& settings = attempt.settings;
    std::unique_ptr<ProxySecurityContext> context;
    std::string why;
    if (ProxySecurityContext::Create(scheme, settings.credentials, settings.proxyHost, context,
                                     &why, settings.credentialCache.get()) != 0) {
        Note(std::string(ProxySchemeName(scheme)) + ": " + why);
        return Failed(attempt, -1);
    }
    std::shared_ptr<LinkStream> stream;
    int result = Connect(settings, stream);
    if (result != 0) return Failed(attempt, result);

    const std::string prefix = std::string(ProxySchemeName(scheme)) + " ";
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> token;
    for (;;) {
        const ProxySecurityContext::Step step = context->Next(input, token, &why);
        if (step == ProxySecurityContext::Step::kFailed || token.empty()) {
            Note(std::string(ProxySchemeName(scheme)) + ": " +
                 (why.empty() ? std::string("no token to send") : why));
            return Failed(attempt, -1);
        }
        result = SendRequest(*stream, attempt, prefix + Base64Encode(token));
        if (result != 0) return Failed(attempt, result);
        if (step == ProxySecurityContext::Step::kComplete) break;

        // The proxy's next challenge: its status line, its head with the token, and its body,
        // which must be read before the next request goes out on this connection.
        const ProxyDeadline deadline(settings.replyTimeoutMs, settings.stop);
        std::string line;
        int status = 0;
        result = ReadStatus(*stream, deadline, line, status);
        if (result != 0) return Failed(attempt, result);
        if (status != kProxyChallenge) {
            PutBackStatusLine(*stream, line);
            break;  // the proxy already answers the request
        }
        ProxyReplyHead head;
        result = ReadProxyHeaderLines(*stream, deadline, head);
        if (result == 0) result = DiscardProxyBody(*stream, deadline, head);
        if (result != 0) return Failed(attempt, result);
        std::optional<std::vector<std::uint8_t>> challenge = ChallengeToken(head, scheme);
        if (!challenge || challenge->empty()) {
            Note(std::string(ProxySchemeName(scheme)) + " credentials refused");
            return Failed(attempt, status);
        }
        input = std::move(*challenge);
    }
    outcome.stream = std::move(stream);
    outcome.statusLineRead = false;
    return true;
}

ProxyAuthOutcome AnswerProxyChallenge(LinkStream& stream, Attempt& attempt) {
    ProxyAuthOutcome outcome;
    const ProxyDeadline deadline(attempt.settings.replyTimeoutMs, attempt.settings.stop);
    ProxyReplyHead head;
    int read = ReadProxyHeaderLines(stream, deadline, head);
    if (read == 0) DiscardProxyBody(stream, deadline, head);
    if (read != 0 && read != platform::kErrorInvalidData) {
        // The challenge could not be read at all; the offer is then unknown (Basic).
        head = ProxyReplyHead{};
    }

    std::vector<ProxyScheme> offered;
    for (const std::string& value : head.authenticate) {
        if (const std::optional<ProxyScheme> scheme = OfferedProxyScheme(value)) {
            offered.push_back(*scheme);
        }
    }
    for (const ProxyScheme scheme : ProxySchemeCandidates(attempt.settings.keptScheme, offered)) {
        if (attempt.settings.stop != nullptr && attempt.settings.stop->IsSet()) {
            outcome.result = platform::kErrorOperationAborted;
            return outcome;
        }
        outcome.tried.push_back(scheme);
        const bool done = scheme == ProxyScheme::kBasic
                              ? BasicAuthenticate(attempt, outcome)
                              : AuthenticateProxy(scheme, attempt, outcome);
        if (done) {
            outcome.result = 0;
            outcome.scheme = scheme;
            return outcome;
        }
    }
    outcome.result = attempt.lastResult;
    return outcome;
}

// Reads and drops the rest of a reply whose status line was read.
void DropReply(LinkStream& stream, const ProxyAuthSettings& settings) {
    const ProxyDeadline deadline(settings.replyTimeoutMs, settings.stop);
    ProxyReplyHead head;
    if (ReadProxyHeaderLines(stream, deadline, head) == 0) DiscardProxyBody(stream, deadline, head);
}

}  // namespace

ProxyAuthSettings ProxyAuthSettingsFrom(const ProxyParameterArray& parameters,
                                        std::optional<ProxyScheme> keptScheme) {
    const auto text = [&](int index) { return parameters[index].value_or(std::string()); };
    ProxyAuthSettings settings;
    settings.proxyHost = text(kProxyHostParameter);
    settings.proxyPort = text(kProxyPortParameter);
    settings.credentials.user = text(kProxyUserParameter);
    settings.credentials.password = text(kProxyPasswordParameter);
    settings.credentials.domain = text(kProxyDomainParameter);
    settings.keptScheme = keptScheme;
    return settings;
}

std::vector<ProxyScheme> ProxySchemeCandidates(std::optional<ProxyScheme> kept,
                                               const std::vector<ProxyScheme>& offered) {
    std::vector<ProxyScheme> candidates;
    if (kept) candidates.push_back(*kept);
    for (int i = 0; i < kProxySchemeCount; ++i) {
        const auto scheme = static_cast<ProxyScheme>(i);
        const bool isOffered =
            offered.empty() ? scheme == ProxyScheme::kBasic
                            : std::find(offered.begin(), offered.end(), scheme) != offered.end();
        if (isOffered &&
            std::find(candidates.begin(), candidates.end(), scheme) == candidates.end()) {
            candidates.push_back(scheme);
        }
    }
    return candidates;
}

ProxyAuthOutcome HandleProxyStatus(LinkStream& stream, int status,
                                   std::span<const std::uint8_t> request,
                                   const ProxyAuthSettings& settings) {
    ProxyAuthOutcome outcome;
    outcome.result = status;
    // Proxy credentials answer the proxy's own challenge only, never a web server's 401.
    if (status != kProxyChallenge || request.empty() || !settings.credentials.Complete()) {
        DropReply(stream, settings);
        return outcome;
    }
    const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
    const std::optional<AuthorizationSplit> split = SplitAtAuthorization(text);
    if (!split) {
        DropReply(stream, settings);
        return outcome;
    }
    Attempt attempt{settings, *split, status};
    return AnswerProxyChallenge(stream, attempt);
}

int HandleProxyStatus(LinkContext& link, StreamSlot slot, int status,
                      std::span<const std::uint8_t> request, const ProxyAuthSettings& settings,
                      bool& statusLineRead, std::optional<ProxyScheme>& scheme) {
    statusLineRead = false;
    const std::shared_ptr<LinkStream> stream = link.Stream(slot);
    if (!stream) return status;
    ProxyAuthOutcome outcome = HandleProxyStatus(*stream, status, request, settings);
    if (outcome.result != 0) return outcome.result;

    link.SetStream(slot, outcome.stream);
    statusLineRead = outcome.statusLineRead;
    scheme = outcome.scheme;
    if (link.ConnectionId() == 0) {
        const std::string head = link.RequestHead();
        if (const std::optional<AuthorizationSplit> split = SplitAtAuthorization(head)) {
            const std::string value = ProxyAuthorizationValue(outcome.scheme, settings.credentials);
            std::string rebuilt(split->before);
            rebuilt.append(value).append(split->after);
            link.SetRequestHead(std::move(rebuilt));
        }
    }
    return 0;
}

}  // namespace netsession
