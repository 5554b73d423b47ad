/*
 * Opens the mixer of ALSA's "default" device and reads and sets its volumes and switches through
 * simple elements. Open must succeed first, as the other members work on the element list it
 * loads. Lookups return small Volume or Source values holding raw element pointers, which Get, Set
 * and SelectSource take back. Those pointers belong to the mixer and must not outlive it.
 */
#include "plugins/media/audio/alsa_mixer.h"

#include <alsa/asoundlib.h>

namespace audio {

std::unique_ptr<AlsaMixer> AlsaMixer::Open() {
    std::unique_ptr<AlsaMixer> m(new AlsaMixer());
    if (snd_mixer_open(&m->mixer_, 0) < 0) {
        // Keeps the destructor from closing a handle that was never opened.
        m->mixer_ = nullptr;
        return nullptr;
    }
    // The order matters: the device is attached, the simple element class registered, and then the
    // load fills the element list. On failure the destructor closes the mixer.
    if (snd_mixer_attach(m->mixer_, "default") < 0 ||
        snd_mixer_selem_register(m->mixer_, nullptr, nullptr) < 0 || snd_mixer_load(m->mixer_) < 0)
        return nullptr;
    return m;
}

AlsaMixer::~AlsaMixer() {
    if (mixer_) snd_mixer_close(mixer_);
}

// Null when there is no such element. The id lives on this function's stack and needs no freeing;
// index 0 picks the first of several elements with the same name.
snd_mixer_elem_t* AlsaMixer::Find(const char* name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name);
    return snd_mixer_find_selem(mixer_, id);
}

// The order of the tests decides mixed names: "Line Out" is caught as wave output before the
// "Line" test, "Front Mic" gives microphone, and "CD" gives 0.
std::uint32_t AlsaMixer::KindOfName(const std::string& name) {
    auto begins = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // An output fed back to capture ("Line Out", "Mix", "PCM", "Loopback") is the wave output.
    if (begins("Mix") || begins("PCM") || begins("Loopback") || name.find("Out") != std::string::npos)
        return kComponentWaveOut;
    if (name.find("Mic") != std::string::npos) return kComponentMicrophone;
    if (begins("Line")) return kComponentLine;
    return 0;
}

AlsaMixer::Volume AlsaMixer::PlaybackVolume(const char* name) {
    Volume v;
    snd_mixer_elem_t* e = Find(name);
    if (!e || !snd_mixer_selem_has_playback_volume(e)) return v;
    v.elem = e;
    snd_mixer_selem_get_playback_volume_range(e, &v.minimum, &v.maximum);
    return v;
}

AlsaMixer::Volume AlsaMixer::CaptureVolume(const Source& source) {
    Volume v;
    snd_mixer_elem_t* e = source.elem;
    // Many sources have a switch but no volume of their own.
    if (!e || !snd_mixer_selem_has_capture_volume(e)) e = Find("Capture");
    if (!e || !snd_mixer_selem_has_capture_volume(e)) return v;
    v.elem = e;
    // Tells Get and Set which of the element's two volumes is meant.
    v.capture = true;
    snd_mixer_selem_get_capture_volume_range(e, &v.minimum, &v.maximum);
    return v;
}

bool AlsaMixer::UnmutePlayback(const char* name) {
    snd_mixer_elem_t* e = Find(name);
    if (!e || !snd_mixer_selem_has_playback_switch(e)) return false;
    // For a playback switch 1 means sounding and 0 muted.
    snd_mixer_selem_set_playback_switch_all(e, 1);
    return true;
}

std::vector<AlsaMixer::Source> AlsaMixer::Sources() {
    std::vector<Source> out;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_switch(e)) continue;
        Source s;
        s.name = snd_mixer_selem_get_name(e);
        s.kind = KindOfName(s.name);
        s.elem = e;
        s.exclusive = snd_mixer_selem_has_capture_switch_exclusive(e);
        // Group numbers mean something for exclusive switches; others keep 0.
        if (s.exclusive) s.group = snd_mixer_selem_get_capture_group(e);
        out.push_back(std::move(s));
    }
    return out;
}

void AlsaMixer::SelectSource(const std::vector<Source>& sources, const Source& chosen) {
    // Changes made through other elements reach the cached switches as events.
    snd_mixer_handle_events(mixer_);
    if (chosen.exclusive) {
        for (const Source& s : sources)
            if (s.elem != chosen.elem && s.exclusive && s.group == chosen.group)
                snd_mixer_selem_set_capture_switch_all(s.elem, 0);
        // An exclusive group is one enumerated control: the chosen switch is written even when
        // its cached value already says on.
        snd_mixer_selem_set_capture_switch_all(chosen.elem, 0);
    }
    snd_mixer_selem_set_capture_switch_all(chosen.elem, 1);
}

// Reads the front left channel to stand for all, while Set writes every channel. An empty Volume
// reads as 0.
long AlsaMixer::Get(const Volume& v) {
    long value = 0;
    if (!v.elem) return 0;
    if (v.capture)
        snd_mixer_selem_get_capture_volume(v.elem, SND_MIXER_SCHN_FRONT_LEFT, &value);
    else
        snd_mixer_selem_get_playback_volume(v.elem, SND_MIXER_SCHN_FRONT_LEFT, &value);
    return value;
}

void AlsaMixer::Set(const Volume& v, long value) {
    if (!v.elem) return;
    if (v.capture)
        snd_mixer_selem_set_capture_volume_all(v.elem, value);
    else
        snd_mixer_selem_set_playback_volume_all(v.elem, value);
}

std::vector<pollfd> AlsaMixer::PollDescriptors() {
    int n = snd_mixer_poll_descriptors_count(mixer_);
    std::vector<pollfd> fds(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) snd_mixer_poll_descriptors(mixer_, fds.data(), static_cast<unsigned>(n));
    return fds;
}

// A negative error code gives false, the same as no events.
bool AlsaMixer::HandleEvents() { return snd_mixer_handle_events(mixer_) > 0; }

}  // namespace audio
