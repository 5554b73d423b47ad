// A tiny HTTP/1.1 server on a free loopback port for tests: every request, read from a real
// socket, goes to a handler that says what to answer. Connections are kept alive unless the
// answer or the request says otherwise, so it also serves as a scripted proxy or as the
// server behind one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;     // the head and body exactly as received
    int connection = 0;  // 0 for the first connection accepted, 1 for the next, ...

    // The first header of that name (without regard to case).
    std::optional<std::string> Header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close = false;              // close the connection after this answer
    bool contentLength = true;       // send a Content-Length line for the body
    std::optional<std::string> raw;  // send these bytes instead of a built answer

    static HttpResponse Text(int status, std::string body = {});
};

class HttpResponder {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Starts listening on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
    explicit HttpResponder(Handler handler);
    ~HttpResponder();  // stops accepting, closes every connection and joins its threads
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

    int RequestCount() const { return requestCount_.load(); }
    int ConnectionCount() const { return connectionCount_.load(); }
    std::vector<HttpRequest> Requests() const;

  private:
    void AcceptLoop();
    void Serve(int fd, int connection);

    Handler handler_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requestCount_{0};
    std::atomic<int> connectionCount_{0};

    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testsupport
