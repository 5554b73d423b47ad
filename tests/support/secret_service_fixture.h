// A private session bus with a running secret service (gnome-keyring's), for tests of what
// is kept in the desktop's secret store: a dbus-daemon on a socket in a temporary folder and
// gnome-keyring-daemon with an unlocked login keyring kept in that folder.
// Both are stopped and the folder removed when the fixture goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

class SecretServiceFixture {
  public:
    SecretServiceFixture() = default;
    ~SecretServiceFixture();
    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;

    // Starts both and waits, within the time-out, until the secret service owns its name.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void Stop();

    const std::string& Error() const { return error_; }
    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& BusAddress() const { return busAddress_; }

  private:
    std::filesystem::path directory_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::string error_;
};

}  // namespace testsupport
