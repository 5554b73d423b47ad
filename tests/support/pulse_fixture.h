// A private PulseAudio server for tests: started with a configuration of its own (an anonymous
// unix socket and null sinks at 8000 Hz mono) in a temporary folder, and stopped, with the
// folder removed, when the fixture goes. ALSA devices name it with `server "<Server()>"`.
// PULSE_SERVER in this process points nowhere meanwhile, so that the system's ALSA hook that
// makes PulseAudio the default when a server answers stays out of the test's configuration.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class PulseFixture {
  public:
    explicit PulseFixture(std::vector<std::string> sinks = {"voice"});
    ~PulseFixture();
    PulseFixture(const PulseFixture&) = delete;
    PulseFixture& operator=(const PulseFixture&) = delete;

    // Starts the server and waits (at most 30 s) until it answers. False, with Error(), when
    // it did not come up.
    bool Start();
    // Ends the server; clients' next connection is refused.
    void Stop();
    // Suspends or resumes a sink (pactl suspend-sink).
    bool SuspendSink(const std::string& sink, bool suspend);
    // Plays a raw file of 8000 Hz mono 16-bit samples into a sink, in real time, in the
    // background; its monitor source ("<sink>.monitor") then hears it as a microphone would.
    // The player ends with the file or with Stop.
    bool Play(const std::string& sink, const std::string& rawFile);
    const std::string& Error() const { return error_; }
    // The server's address, for a pulse device's `server` field.
    std::string Server() const { return "unix:" + socket_; }

  private:
    bool Pactl(const std::vector<std::string>& args);

    std::vector<std::string> sinks_;
    std::string dir_;
    std::string socket_;
    std::string error_;
    pid_t pid_ = -1;
    std::vector<pid_t> players_;
};

}  // namespace testsupport
