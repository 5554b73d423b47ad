// ALSA's "default" control device seen through its simple elements, as the mixer panel uses it:
// the speakers ("Master"), the wave output line ("PCM"), and the capture sources with their
// switches, exclusive groups, kinds and volumes. Changes made elsewhere arrive as events on its
// poll descriptors.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _snd_mixer;
struct _snd_mixer_elem;

namespace audio {

// Component types of the mixer's lines, by which the panel asks for them.
inline constexpr std::uint32_t kComponentSpeakers = 4;
inline constexpr std::uint32_t kComponentLine = 0x1002;
inline constexpr std::uint32_t kComponentMicrophone = 0x1003;
inline constexpr std::uint32_t kComponentWaveOut = 0x1008;

class AlsaMixer {
  public:
    // A capture source: an element with a capture switch.
    struct Source {
        std::string name;
        std::uint32_t kind = 0;  // one of the component types above, or 0
        _snd_mixer_elem* elem = nullptr;
        bool exclusive = false;
        int group = 0;
    };
    // One volume control: an element's playback or capture volume.
    struct Volume {
        _snd_mixer_elem* elem = nullptr;
        bool capture = false;
        long minimum = 0;
        long maximum = 0;
        explicit operator bool() const { return elem != nullptr; }
    };

    // Null when the control device cannot be opened.
    static std::unique_ptr<AlsaMixer> Open();
    ~AlsaMixer();
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    // The element's playback volume, if it has one.
    Volume PlaybackVolume(const char* name);
    // A source's capture volume, else the element "Capture"'s.
    Volume CaptureVolume(const Source& source);
    // Sets an element's playback switch on; false when it has none.
    bool UnmutePlayback(const char* name);

    std::vector<Source> Sources();
    // Switches the source on; in an exclusive group every other member goes off.
    void SelectSource(const std::vector<Source>& sources, const Source& chosen);

    long Get(const Volume& v);
    void Set(const Volume& v, long value);

    std::vector<pollfd> PollDescriptors();
    // Handles pending events; true when any arrived.
    bool HandleEvents();

    static std::uint32_t KindOfName(const std::string& name);

  private:
    AlsaMixer() = default;
    _snd_mixer_elem* Find(const char* name);
    _snd_mixer* mixer_ = nullptr;
};

}  // namespace audio
