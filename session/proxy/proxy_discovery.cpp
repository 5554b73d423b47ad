#include "session/proxy/proxy_discovery.h"

#include <proxy.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/util/host_lookup.h"

namespace netsession {
namespace {

// What the worker found, shared with a caller that may have stopped waiting.
struct Query {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool started = false;
    std::vector<std::string> proxies;
};

// The process's one proxy factory. libproxy runs proxy scripts in a JavaScript engine that
// it loads as a module and unloads with the factory, while the engine's per-thread data
// still names it; so the factory, once made, is kept until the process ends. Queries take
// turns on it.
struct Factory {
    std::mutex mutex;
    pxProxyFactory* factory = nullptr;
    bool tried = false;
};

Factory& TheFactory() {
    static Factory* shared = new Factory;  // never destroyed, as explained above
    return *shared;
}

void RunQuery(const std::shared_ptr<Query>& query, const std::string& url) {
    std::vector<std::string> found;
    bool started = false;
    {
        Factory& shared = TheFactory();
        std::lock_guard lock(shared.mutex);
        if (!shared.tried) {
            shared.tried = true;
            shared.factory = px_proxy_factory_new();
        }
        if (shared.factory != nullptr) {
            started = true;
            if (char** proxies = px_proxy_factory_get_proxies(shared.factory, url.c_str())) {
                for (char** p = proxies; *p != nullptr; ++p) found.emplace_back(*p);
                px_proxy_factory_free_proxies(proxies);
            }
        }
    }
    std::lock_guard lock(query->mutex);
    query->proxies = std::move(found);
    query->started = started;
    query->finished = true;
    query->done.notify_all();
}

// "host:port" of an "http://[user@]host[:port][/...]" entry; empty for any other kind.
std::string HttpProxyOf(std::string_view entry) {
    constexpr std::string_view kScheme = "http://";
    if (!entry.starts_with(kScheme)) return {};
    entry.remove_prefix(kScheme.size());
    entry = entry.substr(0, entry.find('/'));
    if (const std::size_t at = entry.rfind('@'); at != std::string_view::npos) {
        entry.remove_prefix(at + 1);
    }
    return std::string(entry);
}

}  // namespace

int FindProxyFor(std::string_view address, std::string& proxy, std::uint32_t timeoutMs) {
    const std::string url(address);
    auto query = std::make_shared<Query>();
    // The worker owns its share of the query: when the wait below gives up, it finishes on
    // its own and nothing waits for it.
    std::thread([query, url] { RunQuery(query, url); }).detach();

    std::unique_lock lock(query->mutex);
    if (!query->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return query->finished; })) {
        platform::DebugLine("proxy discovery: no answer in time");
        return platform::kWaitTimeout;
    }
    if (!query->started) return platform::kErrorProcNotFound;
    for (const std::string& entry : query->proxies) {
        std::string text = HttpProxyOf(entry);
        if (!text.empty()) {
            proxy = std::move(text);
            return platform::kErrorSuccess;
        }
    }
    return platform::kErrorBadFormat;
}

int DiscoverProxyScript(std::string_view server, std::string& proxy, std::uint32_t timeoutMs) {
    return FindProxyFor("http://" + std::string(server) + "/Proxy", proxy, timeoutMs);
}

std::optional<ProxyAddress> SplitProxyText(std::string_view text) {
    const std::size_t colon = text.find(':');
    ProxyAddress address;
    address.host = std::string(text.substr(0, colon));
    address.port = colon == std::string_view::npos ? "80" : std::string(text.substr(colon + 1));
    if (address.host.empty() || address.port.empty()) return std::nullopt;
    if (std::optional<std::string> dotted = LookupHostAddress(address.host)) {
        address.host = std::move(*dotted);
    }
    return address;
}

std::optional<ProxyAddress> ReadBrowserProxy(std::string_view server, std::uint32_t timeoutMs) {
    std::string text;
    if (DiscoverProxyScript(server, text, timeoutMs) != 0) return std::nullopt;
    return SplitProxyText(text);
}

}  // namespace netsession
