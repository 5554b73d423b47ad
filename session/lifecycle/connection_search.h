// Connecting a connection record to the server: one attempt over one transport kind (with
// the tunnel, the greeting, the hello and a redirect), the speed test, the settings saved
// for the server, and the search over the kinds, servers and ports.
//
// Connect and the reconnect path call ConnectSession; Connect's prompting step (proxy
// credentials after 1244, a proxy server after any other failure) is
// ConnectSessionWithPrompts. The receive thread must run while a connection is searched:
// the speed test's answers arrive on it, and the control router counts them with
// CountSpeedTestAnswer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "session/delivery/connection.h"
#include "session/proxy/proxy_prompt.h"
#include "session/wire/link_message.h"

namespace netsession {

// ConnectSession's kind for a search of every kind (saved settings first).
inline constexpr int kSearchAllKinds = -1;

// A redirect that leads to another redirect is followed this many times at most.
inline constexpr int kMaxRedirects = 5;
// The server answers the greeting within this time.
inline constexpr std::uint32_t kGreetingAnswerTimeoutMs = 10000;
// Speed test: probes sent, answers wanted after message 4023, and the wait for each answer.
inline constexpr int kSpeedTestProbes = 5;
inline constexpr int kSpeedTestFinalAnswers = 10;
inline constexpr std::uint32_t kSpeedTestWaitMs = 10000;
// Connect asks for credentials or a proxy at most this many times in a row.
inline constexpr int kMaxPromptRounds = 5;

// Connects the connection: with kind 0-3, that kind is tried first (without the speed test;
// the reconnect path) and the search follows only when it fails; with kSearchAllKinds, the
// search. The server and port lists are split (and the servers resolved) the first time.
// 0 or the last failure, which is also the connection's last error.
int ConnectSession(Connection& connection, int kind = kSearchAllKinds);

// Connect's connecting step: ConnectSession with a search; after a failure with 1244 the
// provider is asked for proxy credentials, after any other failure, when no proxy host is
// given, for a proxy server; then the search runs again with the answer. A cancelled
// question (or no provider) ends it with the connect error.
int ConnectSessionWithPrompts(Connection& connection);

// Installs the provider that ConnectSessionWithPrompts asks; without one it asks the prompts
// that the program installed (SetUserPrompts), and with neither it asks nobody.
void SetProxyPromptProvider(Connection& connection, std::shared_ptr<ProxyPromptProvider> provider);

// Connect (connection, parameters): parameters 4 to 9 (proxy host, port, user, password, lead
// id, domain) replace the connection's; null entries become absent.
void ReplaceProxyParameters(Connection& connection, const char* const* parameters);

// The search: the saved settings, then kinds 0 (skipped when a proxy host or user is given),
// 1, 2 and 3 over every server and port, each with the speed test. 401, 407 and 1244 end it
// at once unless a proxy password is given; the stop flag ends it. 0 or the last failure.
int SearchConnection(Connection& connection);

// The settings saved for the first server, tried once with the saved kind. 0 when they
// connect; kErrorFileNotFound (2) when there are none to use (no session id, one beginning
// with '0', nothing saved); otherwise the failure, with the proxy parameters put back.
int ConnectSavedSettings(Connection& connection);

// One attempt over the kind to the current server and port (following redirects), with the
// speed test when asked. 0 or an error: 87 when a proxy kind has no proxy host and port, 58 for
// a wrong greeting answer, hello answer or failed speed test, 1244 when the proxy wants
// credentials, socket errors otherwise. A failed attempt leaves both streams closed and the
// connection id 0. The result is also the connection's last error.
int ConnectTransport(Connection& connection, TransportKind kind, bool speedTest);

// The CONNECT request on the main stream, and the proxy's answer. 0 when the tunnel is open;
// 1244 when the proxy wants credentials it did not get; a socket error; 24 for any other
// answer (1226 when none came).
int OpenTunnel(Connection& connection, std::string_view server, std::string_view port);

// The greeting with the hello's 16-byte header inside, and the server's fixed answer
// (within kGreetingAnswerTimeoutMs). 0; 58 for any other answer or none; 995 when stopped;
// or the send error.
int SendGreeting(Connection& connection, std::span<const std::uint8_t> helloHeader);

// The speed test of a connection found by searching; saves the settings for the server
// when it passes. 0 (the result is kept for GetInfo selector 1) or 58.
int RunSpeedTest(Connection& connection);

// For the control router: true when the message is a speed-test answer (3006 whose tail
// offset is 12, or 4023), which is then counted and sets the speed-test event. The caller
// still owns (and releases) the message.
bool CountSpeedTestAnswer(Connection& connection, const _CLINK* message);

// Saves the current transport for the current server under Connections\<server>.
int SaveConnectionSettings(Connection& connection);

}  // namespace netsession
