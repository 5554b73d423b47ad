/*
 * Serves the registry from two stores opened at construction, one for the machine root and one for
 * the current user, and names the account that the second stands for. CanWrite asks the same store
 * that Store would return.
 */
#include "plugins/recovery/store/registry_access.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/test_variables.h"

namespace recovery {

LocalRegistryAccess::LocalRegistryAccess()
    : machine_(platform::RootKey::LocalMachine), user_(platform::RootKey::CurrentUser) {}

platform::RegistryStore& LocalRegistryAccess::Store(RegistryHive hive) {
    return hive == RegistryHive::Machine ? machine_ : user_;
}

bool LocalRegistryAccess::CanWrite(RegistryHive hive) {
    return Store(hive).CanWrite();
}

std::string LocalRegistryAccess::AccountName() {
    if (const char* account = platform::TestVariable("TANDELO_RECOVERY_ACCOUNT");
        account != nullptr && account[0] != '\0')
        return account;
    const uid_t uid = ::geteuid();
    if (uid == 0) return "SYSTEM";
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // pw_name points into buffer, so the returned string is built from it before the buffer goes
    // out of scope.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr)
        return result->pw_name;
    return std::to_string(uid);
}

}  // namespace recovery
