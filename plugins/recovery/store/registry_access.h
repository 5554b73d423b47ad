// The registry as system recovery sees it: HKEY_LOCAL_MACHINE is the machine root of the
// registry store, and HKEY_USERS has one subkey, the login name of the account this process
// runs as, standing for that account's whole root. The account "SYSTEM" is root (uid 0).
//
// Whether a root may be changed is asked here, so that tests can refuse it for root too.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace recovery {

enum class RegistryHive { Machine, Users };

class RegistryAccess {
  public:
    virtual ~RegistryAccess() = default;
    virtual platform::RegistryStore& Store(RegistryHive hive) = 0;
    // "Open for reading, creating subkeys and setting values": this process may write the
    // root's store.
    virtual bool CanWrite(RegistryHive hive) = 0;
    // The account's login name; "SYSTEM" for root.
    virtual std::string AccountName() = 0;
};

// The registry store of this process. Under TANDELO_TEST, TANDELO_RECOVERY_ACCOUNT names the
// account instead of the effective user.
class LocalRegistryAccess : public RegistryAccess {
  public:
    LocalRegistryAccess();
    platform::RegistryStore& Store(RegistryHive hive) override;
    bool CanWrite(RegistryHive hive) override;
    std::string AccountName() override;

  private:
    platform::RegistryStore machine_;
    platform::RegistryStore user_;
};

}  // namespace recovery
