#include "session/lifecycle/connection_registry.h"

#include <mutex>
#include <unordered_map>

#include "session/delivery/connection.h"

namespace netsession {
namespace {

// The process's live connections, by handle.
class Registry {
  public:
    static Registry& Get() {
        static Registry* const registry = new Registry;  // outlives every connection thread
        return *registry;
    }

    void Add(std::shared_ptr<Connection> connection) {
        const void* handle = HandleOf(*connection);
        std::lock_guard lock(mutex_);
        live_[handle] = std::move(connection);
    }

    std::shared_ptr<Connection> Find(const void* handle) {
        if (handle == nullptr) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = live_.find(handle);
        return it != live_.end() ? it->second : nullptr;
    }

    std::shared_ptr<Connection> Take(const void* handle) {
        if (handle == nullptr) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = live_.find(handle);
        if (it == live_.end()) return nullptr;
        auto connection = std::move(it->second);
        live_.erase(it);
        return connection;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<const void*, std::shared_ptr<Connection>> live_;
};

}  // namespace

void* HandleOf(Connection& connection) {
    return static_cast<LinkContext*>(&connection);
}

void RegisterConnection(std::shared_ptr<Connection> connection) {
    if (connection) Registry::Get().Add(std::move(connection));
}

std::shared_ptr<Connection> FindConnection(const void* handle) {
    return Registry::Get().Find(handle);
}

std::shared_ptr<Connection> UnregisterConnection(const void* handle) {
    return Registry::Get().Take(handle);
}

}  // namespace netsession
