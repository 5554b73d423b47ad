// A loopback session whose host and user load the probe plug-ins: the probes log every call
// to a file of the test's own, and they are taken from the folder the build put them in
// (TANDELO_PROBE_DIR, defined by the test target).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "session/lifecycle/tests/join_test_support.h"
#include "session/plugin_host/plugin_loader.h"

namespace probetest {

class ProbeSessionTest : public jointest::SessionTest {
  protected:
    explicit ProbeSessionTest(std::string logName) : logName_(std::move(logName)) {}

    void SetUp() override {
        logPath = std::filesystem::temp_directory_path() /
                  (logName_ + "_" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(logPath);
        ::setenv("TANDELO_PROBE_LOG", logPath.c_str(), 1);
        ::setenv("TANDELO_PROBE_READY_WAIT_MS", "300", 1);
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PROBE_DIR, 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        host.Leave();
        user.Leave();
        SessionTest::TearDown();
        ::unsetenv(netsession::kPluginFolderVariable);
        ::unsetenv("TANDELO_PROBE_READY_WAIT_MS");
        ::unsetenv("TANDELO_PROBE_LOG");
        std::filesystem::remove(logPath);
    }

    jointest::Participant host;
    jointest::Participant user;
    std::filesystem::path logPath;

  private:
    std::string logName_;
};

}  // namespace probetest
