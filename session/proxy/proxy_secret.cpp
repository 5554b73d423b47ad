/*
 * Stores, finds and clears a proxy user and password as one "user:password" text in the Secret
 * Service, keyed by the server name. Saving, loading and deleting take the same path: check the
 * arguments, ask the session bus whether the service has an owner, start an asynchronous libsecret
 * call on a BoundedCall, wait for it, then fetch its outcome with the matching finish function.
 * BoundedCall turns the asynchronous call into a blocking one with a deadline, and ErrorOf turns a
 * failure into the platform code that is returned.
 */
#include "session/proxy/proxy_secret.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/debug.h"
#include "platform/errors.h"

namespace netsession {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kServerAttribute = "server";

// Names what kind of item is stored and its one lookup attribute; the entry with a null name ends
// the attribute list. The schema is static because libsecret gets a pointer to it. Changing the
// schema name or the attribute would leave items that were saved before unfound.
const SecretSchema* ProxySchema() {
    static const SecretSchema schema = {"net.tandelo.ProxyCredentials",
                                        SECRET_SCHEMA_NONE,
                                        {{kServerAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// One asynchronous libsecret call run on a private main context, with a bound: when the time
// is up the call is cancelled and its (cancelled) end is still waited for, briefly.
class BoundedCall {
  public:
    // The private context becomes the thread's default before the libsecret call is started,
    // because GIO delivers an asynchronous result to the context that was the default at the
    // start. The object must therefore be made first, and be destroyed on the same thread.
    BoundedCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~BoundedCall() {
        if (result_ != nullptr) g_object_unref(result_);
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* Cancellable() const { return cancellable_; }
    // Runs from within Wait, as the context is iterated. The extra reference keeps the result
    // alive after the callback returns, until the finish function has read it; the destructor
    // gives it back.
    static void Done(GObject*, GAsyncResult* result, gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    // The call's result, or null when it did not end in time.
    GAsyncResult* Wait(std::uint32_t timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The iteration does not block, so the deadline is looked at again on each round even when
        // no event arrives.
        while (result_ == nullptr && Clock::now() < end) {
            g_main_context_iteration(context_, FALSE);
            PollBriefly();
        }
        if (result_ != nullptr) return result_;
        timedOut_ = true;
        // Cancelling does not end the call at once: its callback still has to be delivered through
        // the context, so the loop goes on for up to one more second. With the default of 5000 ms,
        // Wait can take about 6 seconds.
        g_cancellable_cancel(cancellable_);
        const auto grace = Clock::now() + std::chrono::milliseconds(1000);
        while (result_ == nullptr && Clock::now() < grace) {
            g_main_context_iteration(context_, FALSE);
            PollBriefly();
        }
        return result_;
    }
    bool TimedOut() const { return timedOut_; }

  private:
    void PollBriefly() {
        // Sleeps 2 ms only when no event is ready, so waiting does not keep a processor busy and a
        // queue of events is worked off without pauses.
        if (!g_main_context_pending(context_)) g_usleep(2000);
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GAsyncResult* result_ = nullptr;
    bool timedOut_ = false;
};

// Logs the message and picks the code for a failed call; the caller still owns the error and
// clears it. A passed deadline comes first, since the error is then usually just the cancellation
// that Wait itself caused. Failures other than a timeout become access denied.
int ErrorOf(GError* error, bool timedOut) {
    if (error != nullptr) platform::DebugLine(std::string("secret store: ") + error->message);
    if (timedOut) return platform::kWaitTimeout;
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return platform::kWaitTimeout;
    }
    return platform::kErrorAccessDenied;
}

}  // namespace

bool ProxySecretStoreAvailable(std::uint32_t timeoutMs) {
    // Only a bus that is already there: without an address GLib would start one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Asks the bus itself, not the service, whether the name has an owner, so the check does not
    // start a service. The floating argument tuple is taken over by the call. A failed or late
    // reply counts as no service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeoutMs), nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

int SaveProxyBase(std::string_view server, std::string_view user, std::string_view password,
                  std::uint32_t timeoutMs) {
    // The stored text is split at its first ':' on loading, so a colon in the user would move the
    // border: "a:b" with "c" would come back as user "a" and password "b:c". A colon in the
    // password does no harm.
    if (server.empty() || user.empty() || password.empty() ||
        user.find(':') != std::string_view::npos) {
        return platform::kErrorInvalidParameter;
    }
    if (!ProxySecretStoreAvailable(timeoutMs)) return kErrorNoSecretStore;
    const std::string serverText(server);
    const std::string label = "Tandelo proxy credentials for " + serverText;
    std::string base = std::string(user) + ":" + std::string(password);
    BoundedCall call;
    secret_password_store(ProxySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), base.c_str(),
                          call.Cancellable(), &BoundedCall::Done, &call, kServerAttribute,
                          serverText.c_str(), nullptr);
    std::fill(base.begin(), base.end(), '\0');
    GAsyncResult* result = call.Wait(timeoutMs);
    if (result == nullptr) return platform::kWaitTimeout;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_finish(result, &error);
    // The timeout matters only for a failure: a store that still succeeds in the extra second
    // after the deadline is reported as success.
    const int rc = stored ? platform::kErrorSuccess : ErrorOf(error, call.TimedOut());
    g_clear_error(&error);
    return rc;
}

int LoadProxyBase(std::string_view server, std::string& user, std::string& password,
                  std::uint32_t timeoutMs) {
    if (server.empty()) return platform::kErrorInvalidParameter;
    if (!ProxySecretStoreAvailable(timeoutMs)) return kErrorNoSecretStore;
    const std::string serverText(server);
    BoundedCall call;
    secret_password_lookup(ProxySchema(), call.Cancellable(), &BoundedCall::Done, &call,
                           kServerAttribute, serverText.c_str(), nullptr);
    GAsyncResult* result = call.Wait(timeoutMs);
    if (result == nullptr) return platform::kWaitTimeout;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (secret == nullptr) {
        const int rc =
            error == nullptr ? platform::kErrorFileNotFound : ErrorOf(error, call.TimedOut());
        g_clear_error(&error);
        return rc;
    }
    const std::string_view base(secret);
    const std::size_t colon = base.find(':');
    int rc = platform::kErrorBadFormat;
    // Both sides of the first colon must hold text: "ann:x:y" gives "ann" and "x:y", while ":x"
    // and "ann:" are a bad format. The caller's strings are written only here, so any other
    // outcome leaves them as they were.
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < base.size()) {
        user.assign(base.substr(0, colon));
        password.assign(base.substr(colon + 1));
        rc = platform::kErrorSuccess;
    }
    secret_password_free(secret);  // wipes the text
    return rc;
}

int DeleteProxyBase(std::string_view server, std::uint32_t timeoutMs) {
    if (server.empty()) return platform::kErrorInvalidParameter;
    if (!ProxySecretStoreAvailable(timeoutMs)) return kErrorNoSecretStore;
    const std::string serverText(server);
    BoundedCall call;
    secret_password_clear(ProxySchema(), call.Cancellable(), &BoundedCall::Done, &call,
                          kServerAttribute, serverText.c_str(), nullptr);
    GAsyncResult* result = call.Wait(timeoutMs);
    if (result == nullptr) return platform::kWaitTimeout;
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);
    // Goes by the error and not by the returned flag, which is also false when there was nothing
    // to clear.
    const int rc = error == nullptr ? platform::kErrorSuccess : ErrorOf(error, call.TimedOut());
    g_clear_error(&error);
    return rc;
}

}  // namespace netsession
