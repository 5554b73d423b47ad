// A private Xvfb server for tests, stopped when the object goes.
//
// Started with -noreset, so that it keeps its state when its last client disconnects (a
// test that closes one connection and opens the next keeps the windows and properties it
// set), and without TCP. Start every Xvfb of the tests through this class.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class VirtualDisplay {
  public:
    // geometry: "<width>x<height>x<depth>" of screen 0.
    explicit VirtualDisplay(const std::string& geometry = "1280x1024x24");
    // One server with a screen of each geometry, numbered from 0 (screens of different
    // depths, each with its own root).
    explicit VirtualDisplay(const std::vector<std::string>& screenGeometries);
    // One screen whose clients must present a cookie of the authority file (Xvfb's -auth).
    VirtualDisplay(const std::string& geometry, const std::string& authorityFile);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":<n>" once the server accepts clients; empty when it did not start.
    const std::string& Name() const { return display_; }

    // Sets DISPLAY to this server for the calling process (and programs it starts).
    void Export() const;

  private:
    void Launch(const std::vector<std::string>& screenGeometries,
                const std::string& authorityFile = {});

    pid_t pid_ = -1;
    std::string display_;
};

// The session bus address for programs that the tests start on a private display: the one
// set, else an address where no bus listens. Without an address the D-Bus library launches a
// bus by forking, and in a sanitised program with several threads the forked child can spin
// for ever on an allocator lock that another thread held at the fork, with its parent waiting
// for it. With this address every connection fails at once.
std::string SessionBusAddress();

// Restores DISPLAY as it was when the object was made.
class DisplayVariable {
  public:
    DisplayVariable();
    ~DisplayVariable();
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};

}  // namespace testsupport
