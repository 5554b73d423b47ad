/*
 * Runs the client side of a GSSAPI exchange that produces the tokens for a proxy. Create picks the
 * mechanism, imports the target name and takes a credential from the cache or acquires one; Next
 * is then called once for each token from the proxy until it reports completion or failure. The
 * GSSAPI handles live in State, which frees them, while the credential is shared between the
 * contexts using it and the cache. The cache's mutex guards its entries, but a context has no lock
 * of its own.
 */
#include "session/proxy/proxy_token.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace netsession {
namespace {

// Mechanism object identifiers, DER-encoded.
unsigned char kNtlmOidBytes[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
unsigned char kKrb5OidBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
unsigned char kSpnegoOidBytes[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};

// GSSAPI declares the bytes of an identifier as a plain void pointer, so neither the arrays nor
// the descriptors are const; they are only meant to be read.
gss_OID_desc kNtlmOid = {sizeof kNtlmOidBytes, kNtlmOidBytes};
gss_OID_desc kKrb5Oid = {sizeof kKrb5OidBytes, kKrb5OidBytes};
gss_OID_desc kSpnegoOid = {sizeof kSpnegoOidBytes, kSpnegoOidBytes};

// The context requirement of the exchange: confidentiality.
constexpr OM_uint32 kContextRequirement = GSS_C_CONF_FLAG;

gss_OID MechanismFor(ProxyScheme scheme) {
    switch (scheme) {
        case ProxyScheme::kNtlm:
            return &kNtlmOid;
        case ProxyScheme::kKerberos:
            return &kKrb5Oid;
        case ProxyScheme::kNegotiate:
            return &kSpnegoOid;
        default:
            // Basic and Digest end here, and Create takes this value as its sign to refuse them.
            return GSS_C_NO_OID;
    }
}

// Joins the texts of the general status and then the mechanism's own status with "; ". A minor
// status of 0 has nothing to add and is left out.
std::string StatusText(OM_uint32 major, OM_uint32 minor, gss_OID mech) {
    std::string text;
    for (int type : {GSS_C_GSS_CODE, GSS_C_MECH_CODE}) {
        const OM_uint32 code = type == GSS_C_GSS_CODE ? major : minor;
        if (type == GSS_C_MECH_CODE && minor == 0) break;
        OM_uint32 context = 0;
        do {
            OM_uint32 ignored = 0;
            gss_buffer_desc part = GSS_C_EMPTY_BUFFER;
            // One status can have several messages: the call updates context and leaves it at 0
            // after the last one. If the lookup itself fails, the text gathered so far is kept.
            if (GSS_ERROR(gss_display_status(&ignored, code, type, mech, &context, &part))) break;
            if (!text.empty()) text += "; ";
            text.append(static_cast<const char*>(part.value), part.length);
            gss_release_buffer(&ignored, &part);
        } while (context != 0);
    }
    return text;
}

// On success the caller owns name and must release it with gss_release_name. The buffer's length
// is passed along, so the text needs no terminating zero.
bool ImportName(const std::string& text, gss_OID type, gss_name_t& name) {
    gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
    OM_uint32 minor = 0;
    return !GSS_ERROR(gss_import_name(&minor, &buffer, type, &name));
}

// An acquired credential, released with its last user.
struct Credential {
    gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;

    Credential() = default;
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;
    ~Credential() {
        OM_uint32 minor = 0;
        if (handle != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &handle);
    }
};

// Acquires the credential of user with password for mech. 0, else -1 and why.
int Acquire(gss_OID mech, const std::string& userName, const std::string& passwordText,
            std::shared_ptr<Credential>& out, std::string* error) {
    gss_name_t user = GSS_C_NO_NAME;
    if (!ImportName(userName, GSS_C_NT_USER_NAME, user)) {
        if (error) *error = "the user name was refused";
        return -1;
    }
    // Made before the call so that the handle has an owner from the start; on the failure path
    // below the destructor releases whatever was acquired.
    auto credential = std::make_shared<Credential>();
    gss_OID_set_desc mechs{1, mech};
    gss_buffer_desc password{passwordText.size(), const_cast<char*>(passwordText.data())};
    OM_uint32 minor = 0;
    const OM_uint32 major =
        gss_acquire_cred_with_password(&minor, user, &password, GSS_C_INDEFINITE, &mechs,
                                       GSS_C_INITIATE, &credential->handle, nullptr, nullptr);
    OM_uint32 ignored = 0;
    // The name was needed only for the acquisition and is released before the result is tested, so
    // both outcomes free it.
    gss_release_name(&ignored, &user);
    if (GSS_ERROR(major)) {
        if (error) *error = StatusText(major, minor, mech);
        return -1;
    }
    out = std::move(credential);
    return 0;
}

}  // namespace

// Holds the composed user name instead of user and domain apart. A change of domain is thus
// noticed only where it changes that name: for "ann@CORP" the domain plays no part.
struct ProxyCredentialCache::Entry {
    ProxyScheme scheme;
    std::string userName;
    std::string password;
    std::shared_ptr<Credential> credential;
};

ProxyCredentialCache::ProxyCredentialCache() = default;
ProxyCredentialCache::~ProxyCredentialCache() = default;

struct ProxySecurityContext::State {
    gss_OID mech = GSS_C_NO_OID;
    // Shared with the cache, so an exchange under way keeps its credential even when the cache
    // drops the entry.
    std::shared_ptr<Credential> credential;
    gss_name_t target = GSS_C_NO_NAME;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    // Set once the exchange has completed or failed; from then on Next refuses to go on.
    bool done = false;

    // This body runs before the members are destroyed, so the security context is deleted while
    // its credential is still held.
    ~State() {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (target != GSS_C_NO_NAME) gss_release_name(&minor, &target);
    }
};

ProxySecurityContext::ProxySecurityContext(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

ProxySecurityContext::~ProxySecurityContext() = default;

std::string ProxySecurityContext::UserName(ProxyScheme scheme,
                                           const ProxyCredentials& credentials) {
    const std::string& user = credentials.user;
    // A name that already carries its domain, as "CORP\ann" or "ann@corp", is handed on unchanged.
    // Otherwise user "ann" of domain "corp" becomes "corp\ann" for NTLM and "ann@CORP" for the
    // schemes below.
    if (credentials.domain.empty() || user.find_first_of("\\@") != std::string::npos) return user;
    if (scheme == ProxyScheme::kNtlm) return credentials.domain + "\\" + user;
    // A Kerberos realm is the domain in capitals.
    std::string realm = credentials.domain;
    std::transform(realm.begin(), realm.end(), realm.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return user + "@" + realm;
}

std::string ProxySecurityContext::TargetName(std::string_view proxyHost) {
    return "HTTP@" + std::string(proxyHost);
}

int ProxySecurityContext::Create(ProxyScheme scheme, const ProxyCredentials& credentials,
                                 std::string_view proxyHost,
                                 std::unique_ptr<ProxySecurityContext>& out, std::string* error,
                                 ProxyCredentialCache* cache) {
    const gss_OID mech = MechanismFor(scheme);
    if (mech == GSS_C_NO_OID) {
        if (error) *error = std::string("no GSSAPI mechanism for ") + ProxySchemeName(scheme);
        return -1;
    }
    auto state = std::make_unique<State>();
    state->mech = mech;
    // The name goes straight into state, so each later return on failure frees it through State's
    // destructor.
    if (!ImportName(TargetName(proxyHost), GSS_C_NT_HOSTBASED_SERVICE, state->target)) {
        if (error) *error = "the proxy's service name was refused";
        return -1;
    }

    const std::string userName = UserName(scheme, credentials);
    if (cache != nullptr) {
        // Locked for the search alone. The acquisition below runs without the lock, so a slow one
        // does not hold up other users of the cache; two threads may then both acquire, and the
        // later one's entry stays.
        std::lock_guard lock(cache->mutex_);
        for (const auto& entry : cache->entries_) {
            if (entry->scheme == scheme && entry->userName == userName &&
                entry->password == credentials.password) {
                state->credential = entry->credential;
                break;
            }
        }
    }
    if (!state->credential) {
        if (Acquire(mech, userName, credentials.password, state->credential, error) != 0) return -1;
        if (cache != nullptr) {
            std::lock_guard lock(cache->mutex_);
            // Credentials of an earlier user or password of this scheme are of no more use.
            std::erase_if(cache->entries_,
                          [&](const auto& entry) { return entry->scheme == scheme; });
            // The entries of this scheme were just erased under the same lock, so the cache holds
            // at most one for each scheme.
            cache->entries_.push_back(
                std::make_shared<ProxyCredentialCache::Entry>(ProxyCredentialCache::Entry{
                    scheme, userName, credentials.password, state->credential}));
        }
    }
    // Reached only when everything succeeded; after a failure the caller's pointer is as it was.
    out.reset(new ProxySecurityContext(std::move(state)));
    return 0;
}

ProxySecurityContext::Step ProxySecurityContext::Next(std::span<const std::uint8_t> input,
                                                      std::vector<std::uint8_t>& output,
                                                      std::string* error) {
    output.clear();
    if (state_->done) return Step::kFailed;
    gss_buffer_desc in{input.size(), const_cast<std::uint8_t*>(input.data())};
    gss_buffer_desc token = GSS_C_EMPTY_BUFFER;
    OM_uint32 minor = 0;
    // The context handle starts as GSS_C_NO_CONTEXT and is updated by the call, which is how one
    // round continues the last. An empty input is passed as no buffer, as the first round
    // requires.
    const OM_uint32 major = gss_init_sec_context(
        &minor, state_->credential->handle, &state_->context, state_->target, state_->mech,
        kContextRequirement, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
        input.empty() ? GSS_C_NO_BUFFER : &in, nullptr, &token, nullptr, nullptr);
    if (token.length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(token.value);
        output.assign(bytes, bytes + token.length);
    }
    OM_uint32 ignored = 0;
    // The token's memory belongs to GSSAPI, so it is copied to output first and released here,
    // before the status is looked at, on failure too.
    gss_release_buffer(&ignored, &token);
    if (GSS_ERROR(major)) {
        if (error) *error = StatusText(major, minor, state_->mech);
        state_->done = true;
        // A mechanism may produce a token along with an error; it is dropped, so a failure always
        // comes with empty output.
        output.clear();
        return Step::kFailed;
    }
    // The continue flag is an extra bit beside the error fields, so it is tested by mask and only
    // after errors are ruled out.
    if (major & GSS_S_CONTINUE_NEEDED) return Step::kContinue;
    state_->done = true;
    return Step::kComplete;
}

}  // namespace netsession
