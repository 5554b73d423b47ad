// A fake sound card for the mixer panel's tests: an ALSA configuration whose control device is
// the fake control plug-in (tests/support) with a layout from a state file, and whose PCM is
// the file plug-in over null. Layouts of the cases the tests use.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/alsa_test_config.h"

namespace audio::test {

using tandelo_test::AlsaTestConfig;

constexpr const char* kExclusive = R"(int 0 100 40 Master Playback Volume
bool 0 Master Playback Switch
int 0 255 200 PCM Playback Volume
bool 0 PCM Playback Switch
enum 1 Mic|Line In|Stereo Mix @ Capture Source
int 0 31 20 Capture Volume
int 0 64 10 Mic Capture Volume
)";

constexpr const char* kPlainSwitches = R"(int 0 100 40 Master Playback Volume
bool 1 Master Playback Switch
bool 0 Mic Capture Switch
int 0 64 10 Mic Capture Volume
bool 1 Line In Capture Switch
bool 0 Stereo Mix Capture Switch
int 0 31 20 Capture Volume
)";

constexpr const char* kLineOut = R"(int 0 100 40 Master Playback Volume
bool 0 Mic Capture Switch
bool 0 Line Out Capture Switch
int 0 31 20 Capture Volume
)";

constexpr const char* kNoMicrophone = R"(int 0 100 40 Master Playback Volume
bool 0 Line In Capture Switch
int 0 31 20 Capture Volume
)";

constexpr const char* kNoRecording = R"(int 0 100 40 Master Playback Volume
bool 1 Master Playback Switch
)";

inline constexpr const char* kSharedFilePcm =
    "pcm.!default { type file; slave.pcm \"null\"; file \"@DIR@/out.raw\"; "
    "infile \"@DIR@/in.raw\"; format \"raw\" }\n";
// Playback into out.raw only; capture from in.raw (its copy goes to captured.raw).
inline constexpr const char* kSeparateFilePcm = R"(
pcm.fileout { type file; slave.pcm "null"; file "@DIR@/out.raw"; format "raw" }
pcm.filein { type file; slave.pcm "null"; file "@DIR@/captured.raw"; infile "@DIR@/in.raw"; format "raw" }
pcm.!default { type asym; playback.pcm "fileout"; capture.pcm "filein" }
)";
// Playback into out.raw; capture names a card that does not exist.
inline constexpr const char* kMissingCapturePcm = R"(
pcm.fileout { type file; slave.pcm "null"; file "@DIR@/out.raw"; format "raw" }
pcm.!default { type asym; playback.pcm "fileout"; capture.pcm "hw:31" }
)";

// An ALSA configuration whose control device is the fake card with this layout.
class FakeCard {
  public:
    // `pcm` defines the default PCM; by default the file plug-in over null, which captures
    // in.raw and writes into out.raw both what it plays and what it captures.
    explicit FakeCard(const std::string& layout, const std::string& pcm = kSharedFilePcm)
        : config_(std::string("ctl_type.fakecard { lib \"") + TANDELO_FAKE_SOUND_CARD +
                  "\" }\nctl.!default { type fakecard; state \"@DIR@/card\"; events \"@DIR@/events\" }\n" +
                  pcm) {
        std::ofstream(config_.Path("card")) << layout;
        mkfifo(config_.Path("events").c_str(), 0600);
    }
    // The value of a control, from the card's state.
    long Value(const std::string& name) {
        std::ifstream in(config_.Path("card"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string kind;
            long a = 0, b = 0, c = 0;
            s >> kind;
            if (kind == "int") s >> a >> b >> c;
            if (kind == "bool" || kind == "enum") s >> c;
            if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
                return c;
        }
        return -1;
    }
    // Sets a control as another program would, and tells the card's listeners.
    void SetFromOutside(const std::string& name, long value) {
        std::ifstream in(config_.Path("card"));
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                line.rfind("int ", 0) == 0) {
                std::istringstream s(line);
                std::string kind;
                long min = 0, max = 0, old = 0;
                s >> kind >> min >> max >> old;
                line = "int " + std::to_string(min) + " " + std::to_string(max) + " " +
                       std::to_string(value) + " " + name;
            }
            out << line << '\n';
        }
        in.close();
        std::ofstream(config_.Path("card")) << out.str();
        const int fd = open(config_.Path("events").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    }
    const AlsaTestConfig& Config() const { return config_; }

  private:
    AlsaTestConfig config_;
};

}  // namespace audio::test
