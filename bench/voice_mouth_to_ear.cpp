/*
 * Measures how long speech takes from one voice plug-in's capture device to another's playback
 * device, with PulseAudio sinks in place of sound cards. MeasureMouthToEar runs in the parent,
 * where a rig holds the sinks, a loopback server, two child processes and a raw participant. Each
 * child is this program in RunVoiceParticipant, which joins the session and then obeys lines on
 * its standard input. The parent feeds talk spurts into the talker's capture sink, records the
 * monitors at both ends and subtracts the times of matching onsets. MS ADPCM has to be measured
 * first, because the raw participant's packet then moves both sides to mu-law.
 */
#include "bench/voice_mouth_to_ear.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/tests/peer_codec.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/voicechat/tests/voice_wire.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "testserver/server.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/pulse_fixture.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kVoiceSlot = 2;
constexpr unsigned kRate = 8000;
// 125,000 ns, an exact division, so turning frames into time adds no rounding error.
constexpr std::int64_t kNsPerFrame = 1'000'000'000 / kRate;
// The bench's own devices read and write in 10 ms periods, so that a timestamp is close to the
// samples it dates.
constexpr snd_pcm_uframes_t kChunkFrames = 80;
constexpr std::uint32_t kInitCloseAllowed = 1;
// Together with the flag above this makes 5, which each child gets as text and puts into the first
// value of the plug-in's init block.
constexpr std::uint32_t kInitMsAdpcm = 4;

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A callback hook owns the message it is handed, so even one that ignores messages must free them.
void DropMessage(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

// A netsession connection through the exports, joined to the loopback server.
struct Membership {
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    // These point into texts, so a copied or moved Membership would still point at the strings of
    // the old one.
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;

    Membership() {
        // Slots get the dropping callback first and three of them are then switched off. A caller
        // that wants another hook in a slot must set it before Join, which passes the table to
        // Connect.
        for (auto& h : hooks) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&DropMessage);
        }
        for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
    }
    int Join(const std::string& port, const std::string& session, const std::string& name, int type) {
        // The assignment empties the entries it does not name. Entries 0 to 3 and 10 are passed as
        // text, the others as null pointers.
        texts = {"127.0.0.1", port, session, name};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i)
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        // Three steps: create the handle, connect it, join the session. The first failure is
        // returned, with -1 for no handle. The handle is kept after a later failure, so Leave can
        // still disconnect it.
        handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
        if (handle == nullptr) return -1;
        if (int rc = ::Connect(handle, nullptr)) return rc;
        return ::JoinSession(handle, nullptr, type, 1);
    }
    void Leave() {
        if (handle != nullptr) ::Disconnect(handle, 1);
        // Clearing the handle makes a second Leave do nothing.
        handle = nullptr;
    }
};

// ---- The bench's own devices ----

snd_pcm_t* OpenBenchPcm(const std::string& name, snd_pcm_stream_t stream, std::string& error) {
    // The device is opened in blocking mode, and that paces the reading and writing threads.
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), stream, 0);
    if (rc < 0) {
        error = name + ": " + snd_strerror(rc);
        return nullptr;
    }
    // Mono 16-bit at 8000 Hz with ALSA's own resampling off and 40 ms of latency. From here on
    // each step runs only if those before it succeeded, so rc keeps the first failure.
    rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 0,
                            40'000);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (rc >= 0) rc = snd_pcm_sw_params_current(pcm, sw);
    if (rc >= 0) rc = snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
    // The monotonic clock is also the one NowNs reads, so times from two devices can be subtracted
    // and checked against the moment of the read.
    if (rc >= 0) rc = snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    if (rc >= 0) rc = snd_pcm_sw_params(pcm, sw);
    if (rc < 0) {
        error = name + ": " + snd_strerror(rc);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// A sink's monitor, recorded on its own thread; each read dates its last frame by the
// device's timestamp (or, where the device gives none, by the clock at the read).
class MonitorRecording {
  public:
    bool Start(const std::string& device, std::string& error) {
        pcm_ = OpenBenchPcm(device, SND_PCM_STREAM_CAPTURE, error);
        if (pcm_ == nullptr) return false;
        // The device runs before the thread does; pcm_ is then left to the thread until Stop has
        // joined it.
        snd_pcm_start(pcm_);
        thread_ = std::thread([this] { Record(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        // The thread may be inside a read on pcm_, so it is joined before the device is closed.
        // The checks let the destructor repeat a Stop.
        if (thread_.joinable()) thread_.join();
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    ~MonitorRecording() { Stop(); }

    std::vector<std::int16_t> Samples() {
        // Returns a copy, so the recording can go on while the samples are searched.
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // The time of a frame, from the nearest date at or after it.
    std::int64_t FrameTimeNs(std::size_t frame) {
        std::lock_guard lock(mutex_);
        // Counts back from the first date that reaches the frame. Frame 1000 under a date for
        // frame 1040 lies 40 frames earlier, 5 ms before that date. A frame past the last date
        // gives 0.
        auto at = std::lower_bound(dates_.begin(), dates_.end(), frame,
                                   [](const Date& d, std::size_t f) { return d.frame < f; });
        if (at == dates_.end()) return 0;
        return at->ns - static_cast<std::int64_t>(at->frame - frame) * kNsPerFrame;
    }
    std::size_t Frames() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

  private:
    struct Date {
        std::size_t frame;  // the frame the device had reached
        std::int64_t ns;
    };
    void Record() {
        std::vector<std::int16_t> chunk(kChunkFrames);
        while (!stop_) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk.data(), kChunkFrames);
            // After an overrun the device is prepared again and restarted. The lost samples leave
            // no gap in samples_, but later reads bring dates of their own, so the shift does not
            // carry into their times.
            if (n == -EPIPE || n == -ESTRPIPE) {
                snd_pcm_recover(pcm_, static_cast<int>(n), 1);
                snd_pcm_start(pcm_);
                continue;
            }
            if (n <= 0) continue;
            const std::int64_t readAt = NowNs();
            snd_pcm_uframes_t avail = 0;
            snd_htimestamp_t stamp{};
            std::int64_t stampNs = 0;
            if (snd_pcm_htimestamp(pcm_, &avail, &stamp) == 0)
                stampNs = static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
            // A missing stamp, or one more than a second away from the clock at the read, is
            // replaced by that clock, and the count of waiting frames is then asked for anew to
            // match it.
            if (stampNs <= 0 || std::llabs(stampNs - readAt) > 1'000'000'000) {
                stampNs = readAt;
                const snd_pcm_sframes_t left = snd_pcm_avail(pcm_);
                avail = left > 0 ? static_cast<snd_pcm_uframes_t>(left) : 0;
            }
            // Taken after the blocking read, so callers never wait for the device.
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + n);
            // The stamp dates the device's position, which is ahead of what has been read by the
            // frames still waiting: 800 stored and 80 waiting date frame 880.
            dates_.push_back({samples_.size() + avail, stampNs});
        }
    }

    snd_pcm_t* pcm_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Date> dates_;
};

// Plays a stream into a sink on its own thread: silence, and talk spurts where asked.
class SpurtFeeder {
  public:
    bool Start(const std::string& device, std::string& error) {
        pcm_ = OpenBenchPcm(device, SND_PCM_STREAM_PLAYBACK, error);
        if (pcm_ == nullptr) return false;
        thread_ = std::thread([this] { Feed(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    ~SpurtFeeder() { Stop(); }
    // A spurt of `samples` goes into the stream after what is queued.
    void Queue(std::vector<std::int16_t> samples) {
        // Appended whole under the lock, so the feeding thread never sees half a spurt.
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), samples.begin(), samples.end());
    }
    bool Idle() {
        // An empty queue means that the last chunk has been taken, not that it has been heard;
        // Measure waits a further gap for that.
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

  private:
    void Feed() {
        std::vector<std::int16_t> chunk(kChunkFrames);
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                // A short or empty queue is filled up with silence: 30 queued samples make 30
                // samples and 50 zeros. The stream therefore keeps running between spurts.
                const std::size_t n = std::min<std::size_t>(queue_.size(), kChunkFrames);
                std::fill(chunk.begin(), chunk.end(), 0);
                std::copy(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n), chunk.begin());
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            // The blocking write sits outside the lock and sets the pace of the loop, so Queue and
            // Idle need not wait for the device.
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, chunk.data(), kChunkFrames);
            if (n < 0) snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        }
    }

    snd_pcm_t* pcm_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::int16_t> queue_;
};

// Frames where a spurt starts: the first loud sample within 50 ms of the end of at least
// `quietFrames` of near silence (a spurt rises through the levels in between).
std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& samples, std::size_t quietFrames) {
    // The gap between the two levels keeps faint noise from counting as a spurt. kRise is 400
    // samples, or 50 ms.
    constexpr int kLoud = 1500;
    constexpr int kQuiet = 300;
    constexpr std::size_t kRise = kRate / 20;
    std::vector<std::size_t> onsets;
    std::size_t quietRun = 0;
    std::optional<std::size_t> quietEnded;  // after a long enough quiet run
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int level = std::abs(static_cast<int>(samples[i]));
        if (level < kQuiet) {
            ++quietRun;
            continue;
        }
        // Quiet samples at the wave's zero crossings make just short runs, so they neither set
        // this again nor cancel it.
        if (quietRun >= quietFrames) quietEnded = i;
        quietRun = 0;
        // If long quiet ends at sample 20000 and 1500 is reached at 20100, the onset is 20100. If
        // it is not reached by 20400, the candidate is dropped and a new long quiet is needed.
        if (quietEnded && i - *quietEnded > kRise) quietEnded.reset();
        if (quietEnded && level >= kLoud) {
            onsets.push_back(i);
            quietEnded.reset();
        }
    }
    return onsets;
}

std::string PulsePcm(const std::string& name, const testsupport::PulseFixture& pulse,
                     const std::string& device) {
    return "pcm." + name + " { type pulse; server \"" + pulse.Server() + "\"; device \"" + device +
           "\" }\n";
}

// A participant's ALSA configuration: it captures from one sink's monitor and plays into
// another sink.
std::string ParticipantConfig(const testsupport::PulseFixture& pulse, const std::string& in,
                              const std::string& out) {
    // asym joins the two one-way devices into one default device, and the exclamation mark makes
    // it replace the system's default rather than merge with it.
    return PulsePcm("voicein", pulse, in + ".monitor") + PulsePcm("voiceout", pulse, out) +
           "pcm.!default { type asym; playback.pcm \"voiceout\"; capture.pcm \"voicein\" }\n"
           "ctl.!default { type hw; card 31 }\n";
}

// Sound runs from the feeder into a_in, whose monitor the talker captures, over the server, and
// from the listener into b_out, whose monitor is recorded. The listener captures from b_in, which
// is never fed, and the talker plays into a_out, so the two ends share no sink.
class MouthToEarRig {
  public:
    MouthToEarRig(const std::string& self, const std::string& pluginDir)
        : self_(self), pluginDir_(pluginDir), pulse_({"a_in", "a_out", "b_in", "b_out"}) {}
    ~MouthToEarRig() {
        // The order matters: the audio threads end while PulseAudio still runs, and the children
        // leave while the server is still up. Closing a child's input ends its command loop. The
        // null check covers a SetUp that failed early.
        feeder_.Stop();
        talkerMonitor_.Stop();
        listenerMonitor_.Stop();
        for (auto* peer : {listener_.get(), talker_.get()}) {
            if (!peer) continue;
            peer->CloseInput();
            peer->WaitExit(15s);
        }
        listener_.reset();
        talker_.reset();
        raw_.Leave();
        server_.Stop();
        alsa_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool SetUp(std::string& error) {
        // The process id keeps the directories of two simultaneous runs apart.
        dir_ = fs::temp_directory_path() / ("tandelo-voice-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "run");
        // A runtime directory has to belong to its owner alone.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("TANDELO_REGISTRY_ROOT", dir_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        // The environment is set by now, so PulseAudio and the children inherit it. The comma
        // stores the message and then returns false.
        if (!pulse_.Start()) return error = "PulseAudio: " + pulse_.Error(), false;
        if (server_.Start() != 0) return error = "the loopback server did not start", false;
        // The port is known once the server has started, so the saved settings and the
        // participants' arguments come after it.
        const std::string port = std::to_string(server_.Port());
        netsession::SavedConnectionSettings direct;
        direct.port = port;
        netsession::SaveConnectionSettings("127.0.0.1", direct);

        // This process: the feed into the talker's capture sink and both monitors.
        alsa_ = std::make_unique<tandelo_test::AlsaTestConfig>(
            PulsePcm("feed", pulse_, "a_in") + PulsePcm("talkermonitor", pulse_, "a_in.monitor") +
            PulsePcm("listenermonitor", pulse_, "b_out.monitor"));
        const std::string talkerConfig = (dir_ / "talker.conf").string();
        const std::string listenerConfig = (dir_ / "listener.conf").string();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a child reads it.
        std::ofstream(talkerConfig) << ParticipantConfig(pulse_, "a_in", "a_out");
        std::ofstream(listenerConfig) << ParticipantConfig(pulse_, "b_in", "b_out");

        // A raw participant sees what goes over slot 2, and later sends the mu-law packet.
        raw_.hooks[kVoiceSlot].target = reinterpret_cast<void*>(&voicetest::VoiceBodies::Callback);
        // The callback gets the address of wire_, so both hook fields must be set before raw_
        // joins.
        raw_.hooks[kVoiceSlot].parameter = reinterpret_cast<std::intptr_t>(&wire_);
        // The participants join one after another, the host first, and each child has to report
        // before the next step.
        talker_ = Participant(port, "hal", "host", talkerConfig);
        if (!Joined(*talker_)) return error = "the talker did not join", false;
        listener_ = Participant(port, "uma", "attendee", listenerConfig);
        if (!Joined(*listener_)) return error = "the listener did not join", false;
        // Joined before the plug-ins are started, so that it sees the start messages of both.
        if (raw_.Join(port, "V-1", "raw", SESSION_CONFERENCE_ATTENDEE) != 0)
            return error = "the raw participant did not join", false;
        for (auto* peer : {talker_.get(), listener_.get()}) {
            peer->Command("start");
            if (peer->WaitLine("started", 60s).empty()) return error = "voicechat did not start", false;
        }
        // VOICE_STARTED from both.
        std::size_t from = 0;
        for (int i = 0; i < 2; ++i) {
            auto seen = wire_.WaitForBytes({3}, from, 30s);
            if (!seen) return error = "no VOICE_STARTED from both", false;
            // The next search begins after the message just found; otherwise the first one would
            // be counted twice.
            from = *seen + 1;
        }
        if (!feeder_.Start("feed", error) || !talkerMonitor_.Start("talkermonitor", error) ||
            !listenerMonitor_.Start("listenermonitor", error))
            return false;
        return true;
    }

    // Spurts of `spurtMs` with `gapMs` of silence before each; the median delay in ms and how
    // many spurts were found at both ends.
    double Measure(int spurts, int spurtMs, int gapMs, std::size_t wantedPacket, int& found,
                   std::string& error) {
        // The marks here and below leave out what an earlier measurement sent and recorded.
        const std::size_t wireFrom = wire_.Count();
        talker_->Command("talk 1");
        const std::size_t talkerFrom = talkerMonitor_.Frames();
        const std::size_t listenerFrom = listenerMonitor_.Frames();
        const auto spurt = audio::test::SpeechLike(kRate * spurtMs / 1000, 12000);
        // At 8000 Hz a gap of 4000 ms is 32,000 samples and a spurt of 1500 ms is 12,000.
        std::vector<std::int16_t> gap(kRate * gapMs / 1000, 0);
        for (int i = 0; i < spurts; ++i) {
            feeder_.Queue(gap);
            feeder_.Queue(spurt);
        }
        feeder_.Queue(gap);
        // Seven spurts of 1500 ms with gaps of 4000 ms play for 42.5 s; the limit comes to 5500 x
        // 9 + 10000 = 59.5 s, so a stalled device cannot hold the bench for ever.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds((spurtMs + gapMs) * (spurts + 2) + 10000);
        while (!feeder_.Idle() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        talker_->Command("talk 0");

        // What the talker sent: its speech packets must have the wanted size.
        std::size_t speech = 0, wrongSize = 0;
        const auto bodies = wire_.All();
        for (std::size_t i = wireFrom; i < bodies.size(); ++i) {
            if (!voicetest::IsSpeech(bodies[i].bytes)) continue;
            ++speech;
            if (bodies[i].bytes.size() != wantedPacket) ++wrongSize;
        }
        // Up to half of the packets may have another size: 5 of 10 pass, 6 of 10 fail. More would
        // mean that the delay belongs to another codec than the one asked for.
        if (speech == 0 || wrongSize * 2 > speech) {
            error = "the talker sent " + std::to_string(speech) + " speech packets, " +
                    std::to_string(wrongSize) + " not of " + std::to_string(wantedPacket) + " bytes";
            return 0;
        }

        const auto talkerSamples = talkerMonitor_.Samples();
        const auto listenerSamples = listenerMonitor_.Samples();
        // Half the gap in samples, 16,000 for 4000 ms, so a silence that the far end plays
        // somewhat shorter still counts.
        const std::size_t quiet = kRate * static_cast<std::size_t>(gapMs) / 2000;
        auto talkerOnsets = Onsets(talkerSamples, quiet);
        auto listenerOnsets = Onsets(listenerSamples, quiet);
        std::vector<double> delays;
        for (std::size_t a : talkerOnsets) {
            // The search covers the whole recording, so quiet from before the mark counts towards
            // an onset just after it.
            if (a < talkerFrom) continue;
            const std::int64_t at = talkerMonitor_.FrameTimeNs(a);
            for (std::size_t b : listenerOnsets) {
                if (b < listenerFrom) continue;
                const std::int64_t bt = listenerMonitor_.FrameTimeNs(b);
                const double ms = static_cast<double>(bt - at) / 1e6;
                // The window is one spurt and one gap. If a spurt is lost, the next one arrives
                // more than 5500 ms after it and is not paired with it by mistake.
                if (ms > 0 && ms < spurtMs + gapMs) {
                    delays.push_back(ms);
                    break;
                }
            }
        }
        if (std::getenv("TANDELO_BENCH_VERBOSE")) {
            auto peak = [](const std::vector<std::int16_t>& v) {
                int m = 0;
                for (auto x : v) m = std::max(m, std::abs(static_cast<int>(x)));
                return m;
            };
            std::fprintf(stderr, "talker monitor %zu frames from %zu, peak %d, %zu onsets; listener %zu from %zu, peak %d, %zu onsets\n",
                         talkerSamples.size(), talkerFrom, peak(talkerSamples), talkerOnsets.size(),
                         listenerSamples.size(), listenerFrom, peak(listenerSamples), listenerOnsets.size());
        }
        found = static_cast<int>(delays.size());
        if (delays.empty()) {
            error = "no spurt arrived (" + std::to_string(talkerOnsets.size()) + " sent)";
            return 0;
        }
        std::sort(delays.begin(), delays.end());
        std::fprintf(stderr, "voice mouth to ear (%zu-byte packets):", wantedPacket);
        for (double d : delays) std::fprintf(stderr, " %.0f", d);
        std::fprintf(stderr, " ms\n");
        // The middle of the sorted delays: the fourth of 7, the sixth of 10. A few late spurts
        // hardly move it.
        return delays[delays.size() / 2];
    }

    // A mu-law packet from the raw participant switches both to mu-law.
    bool SwitchToMuLaw() {
        // Index 2 is the mu-law row of the variant. The packet is coded silence, of the 165 bytes
        // that the second Measure then expects from the talker.
        audio::test::PeerCodec muLaw(audio::VoicechatVariant(), 2);
        auto packet = muLaw.Encode(1, std::vector<std::uint8_t>(muLaw.PcmBytes(), 0));
        if (packet.size() != 165) return false;
        const int rc = ::Send(raw_.handle, kVoiceSlot, netsession::kSendDataWithSender, packet.data(),
                              static_cast<int>(packet.size()));
        // Gives both plug-ins time to receive the packet and change over before the next
        // measurement.
        std::this_thread::sleep_for(1s);
        return rc == 0;
    }

  private:
    std::unique_ptr<testsupport::PeerProcess> Participant(const std::string& port,
                                                          const std::string& name,
                                                          const std::string& role,
                                                          const std::string& config) {
        // The order of these arguments is the one RunVoiceParticipant reads, with the flag as
        // argv[1] and the init flags as argv[6]. The child's ALSA file is listed after the
        // system's, so its default device takes effect.
        return std::make_unique<testsupport::PeerProcess>(
            self_,
            std::vector<std::string>{kVoiceParticipantFlag, port, "V-1", name, role,
                                     std::to_string(kInitCloseAllowed | kInitMsAdpcm)},
            std::map<std::string, std::string>{
                {netsession::kPluginFolderVariable, pluginDir_},
                {"ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + config}});
    }
    // An empty line means that the wait ran out.
    static bool Joined(testsupport::PeerProcess& peer) { return !peer.WaitLine("joined", 60s).empty(); }

    std::string self_;
    std::string pluginDir_;
    fs::path dir_;
    testsupport::PulseFixture pulse_;
    testserver::Server server_;
    std::unique_ptr<tandelo_test::AlsaTestConfig> alsa_;
    // Declared before raw_, whose hook holds its address; members are destroyed in reverse order.
    voicetest::VoiceBodies wire_{kVoiceSlot};
    Membership raw_;
    std::unique_ptr<testsupport::PeerProcess> talker_;
    std::unique_ptr<testsupport::PeerProcess> listener_;
    SpurtFeeder feeder_;
    MonitorRecording talkerMonitor_;
    MonitorRecording listenerMonitor_;
};

}  // namespace

int RunVoiceParticipant(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "usage: " << argv[0] << " " << kVoiceParticipantFlag
                  << " <port> <session> <name> <host|attendee> <flags>\n";
        return 2;
    }
    const std::string pluginPath =
        std::string(std::getenv(netsession::kPluginFolderVariable) ? std::getenv(netsession::kPluginFolderVariable) : ".") +
        "/libvoicechat.so";
    // The hook keeps a pointer to this block, so it has to live until the member has left.
    plugin::InitBlock init;
    // Base 0 accepts decimal as well as hexadecimal with 0x.
    init.values[0] = static_cast<std::intptr_t>(std::stoul(argv[6], nullptr, 0));
    Membership member;
    // Clears the dropping callback first, so the slot's messages go to the plug-in.
    member.hooks[kVoiceSlot] = {};
    member.hooks[kVoiceSlot].kind = netsession::kHookPlugin;
    member.hooks[kVoiceSlot].noticeBits = netsession::kHookNoticeStartStop;
    member.hooks[kVoiceSlot].target = const_cast<char*>("voicechat.dll");
    member.hooks[kVoiceSlot].initBlock = &init;
    const bool host = std::string(argv[5]) == "host";
    if (int rc = member.Join(argv[2], argv[3], argv[4],
                             host ? SESSION_CONFERENCE_HOST : SESSION_CONFERENCE_ATTENDEE)) {
        std::cout << "join failed " << rc << std::endl;
        return 1;
    }
    // endl flushes the line. The parent waits for it, and buffered text could stay in the pipe.
    std::cout << "joined" << std::endl;
    void* library = nullptr;
    using Dispatch = void (*)(std::int32_t, const void*, std::int32_t);
    Dispatch dispatch = nullptr;
    // Ends when the parent closes this input; the plug-in is then stopped and the session left.
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string verb;
        int argument = 0;
        words >> verb >> argument;
        if (verb == "start") {
            ::StartDll(member.handle, kVoiceSlot, 1);
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!library && std::chrono::steady_clock::now() < until) {
                // RTLD_NOLOAD yields a handle only if the library is already in the process, so
                // the commands reach the copy that the session started and not a second one. The
                // 30 s limit is shorter than the parent's 60 s, so a failure is reported in time.
                library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
                if (!library) std::this_thread::sleep_for(10ms);
            }
            if (library) dispatch = reinterpret_cast<Dispatch>(dlsym(library, "DispatchMsg"));
            std::cout << (dispatch ? "started" : "start failed") << std::endl;
        } else if (verb == "talk" && dispatch) {
            // The parent's lines "talk 1" and "talk 0" arrive here as 1 and 0 and bracket the
            // spurts.
            dispatch(argument, nullptr, 0);
            std::cout << "talk " << argument << std::endl;
        }
    }
    ::StartDll(member.handle, kVoiceSlot, 0);
    member.Leave();
    // Gives back the reference that dlopen added, after the session has been left.
    if (library) dlclose(library);
    return 0;
}

MouthToEarFigures MeasureMouthToEar(const std::string& self, const std::string& pluginDir) {
    MouthToEarFigures figures;
    MouthToEarRig rig(self, pluginDir);
    // On failure the reason is in figures.error and the delays are not measured; the rig's
    // destructor takes down whatever had been started.
    if (!rig.SetUp(figures.error)) return figures;
    // MS ADPCM: 375 ms packets; the hang-over of four packets has ended well within the gap.
    figures.msAdpcmMs = rig.Measure(7, 1500, 4000, 1541, figures.msAdpcmSpurts, figures.error);
    if (!rig.SwitchToMuLaw()) {
        figures.error = "the mu-law packet was not sent";
        return figures;
    }
    // Measure overwrites the string it is given, so the second run gets its own, and an error from
    // the first is kept and joined with a semicolon.
    std::string muLawError;
    figures.muLawMs = rig.Measure(10, 1000, 2000, 165, figures.muLawSpurts, muLawError);
    if (!muLawError.empty()) figures.error += (figures.error.empty() ? "" : "; ") + muLawError;
    return figures;
}

}  // namespace bench
