// The wave player playing into real ALSA devices: the file plug-in over null (byte-exact, no
// time kept), devices that fail, and a device that takes only 48000 Hz.
#include "plugins/media/audio/wave_player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/media/audio/pcm_mix.h"
#include "plugins/media/audio/tests/device_configs.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "tests/support/alsa_test_config.h"

namespace audio {
namespace {

using tandelo_test::AlsaTestConfig;

// The length is in bytes, so 1000 gives 500 samples. An odd length loses its last byte in the
// division.
std::vector<std::uint8_t> Constant(std::size_t bytes, std::int16_t value) {
    return test::Bytes(std::vector<std::int16_t>(bytes / 2, value));
}

// The arguments stand in the opposite order to DecodedPacket's fields, which take the samples
// first and then the sender.
DecodedPacket From(std::string sender, std::vector<std::uint8_t> pcm) {
    return DecodedPacket{std::move(pcm), std::move(sender)};
}

// What the file device has written so far, as 16-bit samples; a missing half sample at the end is
// dropped. The tests call this after Close, when the player has finished with the device.
std::vector<std::int16_t> Played(const AlsaTestConfig& config) {
    const std::string bytes = tandelo_test::ReadFileBytes(config.Path("out.raw"));
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::vector<std::int16_t> Concat(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Packets below the threshold must stay in the queue, and the one that reaches it must release
// them all in order. With a threshold of 3, packets 1 and 2 leave counts of 1 and 2, then the
// third brings the count to 0.
TEST(WavePlayer, DelayQueueStartsAfterTheThresholdFromSilence) {
    for (const AudioVariant* v : {&VoicechatVariant(), &VideoconfVariant()}) {
        SCOPED_TRACE(v->name);
        AlsaTestConfig config(test::kFileDevice);
        CWavePlayer player(*v, {});
        player.SetPcmBytesPerPacket(v->MsAdpcmRow().pcmBytes);
        ASSERT_TRUE(player.Open());
        EXPECT_EQ(player.PreparedBuffers(), 16);
        const std::size_t bytes = v->MsAdpcmRow().pcmBytes;
        for (int i = 1; i < v->startThreshold; ++i) {
            player.ProcessPacket(From("ann", Constant(bytes, static_cast<std::int16_t>(i))));
            EXPECT_EQ(player.QueuedCount(), static_cast<std::size_t>(i));
        }
        // The value 100 marks the packet that reaches the threshold, so the file shows that it is
        // played last, after the ones that waited.
        player.ProcessPacket(From("ann", Constant(bytes, 100)));
        EXPECT_EQ(player.QueuedCount(), 0u);
        player.Close();
        std::vector<std::int16_t> expected;
        for (int i = 1; i < v->startThreshold; ++i)
            expected = Concat({expected, std::vector<std::int16_t>(bytes / 2, i)});
        expected = Concat({expected, std::vector<std::int16_t>(bytes / 2, 100)});
        EXPECT_EQ(Played(config), expected);
    }
}

// Ann's first packet is played alone, and each packet of bob's waits for ann's next one. Six
// packets go in and three come out: 10, then 20 + 1000, then 30 + 2000. Bob's third is still
// waiting at Close and is not in the file.
TEST(WavePlayer, MixesTwoSendersOnePacketBehind) {
    AlsaTestConfig config(test::kFileDevice);
    const AudioVariant& v = VoicechatVariant();
    CWavePlayer player(v, {});
    player.SetPcmBytesPerPacket(6000);
    player.SetStartThreshold(0);  // every packet goes straight to the device
    ASSERT_TRUE(player.Open());
    const std::size_t n = 3000;
    // Ann counts in tens and bob in thousands, so a sample names the packets in it: 1020 can only
    // be ann's second with bob's first.
    auto a = [&](int i) { return std::vector<std::int16_t>(n, static_cast<std::int16_t>(10 * i)); };
    auto b = [&](int i) { return std::vector<std::int16_t>(n, static_cast<std::int16_t>(1000 * i)); };
    for (int i = 1; i <= 3; ++i) {
        player.ProcessPacket(From("ann", test::Bytes(a(i))));
        player.ProcessPacket(From("bob", test::Bytes(b(i))));
    }
    player.Close();
    auto sum = [&](std::vector<std::int16_t> x, const std::vector<std::int16_t>& y) {
        // The largest sum here is 2030, far from clipping, so a plain addition is the exact
        // expectation with no scaling.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<std::int16_t>(x[i] + y[i]);
        return x;
    };
    EXPECT_EQ(Played(config), Concat({a(1), sum(a(2), b(1)), sum(a(3), b(2))}));
}

// With a single sender nothing is held back for mixing: after each call the queue is empty, and
// the file holds the packets unchanged and in order.
TEST(WavePlayer, OneSenderIsPlayedAsItArrives) {
    AlsaTestConfig config(test::kFileDevice);
    CWavePlayer player(VideoconfVariant(), {});
    player.SetPcmBytesPerPacket(1000);
    player.SetStartThreshold(0);
    ASSERT_TRUE(player.Open());
    std::vector<std::int16_t> expected;
    for (int i = 1; i <= 4; ++i) {
        auto p = std::vector<std::int16_t>(500, static_cast<std::int16_t>(i * 7));
        player.ProcessPacket(From("ann", test::Bytes(p)));
        expected = Concat({expected, p});
        EXPECT_EQ(player.QueuedCount(), 0u);
    }
    player.Close();
    EXPECT_EQ(Played(config), expected);
}

// The rule as the mixing Part states it, sample by sample.
std::vector<std::int16_t> MixByTheRule(const std::vector<std::int16_t>& p,
                                       const std::vector<std::int16_t>& r) {
    const std::size_t n = std::min(p.size(), r.size());
    double g = 1.0;
    // The first pass finds one gain for the whole packet, lowering it whenever a sum would still
    // exceed 32767 at the gain so far. It has to finish before any sample is written, because the
    // loudest sum may come last.
    for (std::size_t i = 0; i < n; ++i) {
        const int s = p[i] + r[i];
        if (std::abs(s) * g > 32767) g = 32767.0 / std::abs(s);
    }
    std::vector<std::int16_t> out = p;
    // The cast cuts toward zero. Two samples of -32768 sum to -65536, the gain is 32767/65536, and
    // the result is -32767. Samples of p beyond the end of r keep their value, unscaled.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>((p[i] + r[i]) * g);
    return out;
}

TEST(PcmMix, ScalesAClippingPacketAsAWholeExactlyAsTheRuleSays) {
    auto speech = test::SpeechLike(3000, 20000);
    auto tone = test::Tone(3000, 300, 20000);
    struct Case {
        const char* name;
        std::vector<std::int16_t> p, r;
    } cases[] = {
        {"no clipping", test::SpeechLike(3000, 9000), test::Tone(3000, 700, 9000)},
        {"clipping", speech, tone},
        {"negative full scale", std::vector<std::int16_t>(100, -32768), std::vector<std::int16_t>(100, -32768)},
        {"shorter added packet", speech, std::vector<std::int16_t>(1000, 30000)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MixInto writes its result into the first argument, so it works on a copy and c.p stays
        // intact for the reference calculation.
        auto mixed = c.p;
        MixInto(mixed, c.r);
        EXPECT_EQ(mixed, MixByTheRule(c.p, c.r));
    }
    // Sums of 40000 at one point: every sample is scaled by 32767/40000, truncated.
    std::vector<std::int16_t> p(3000, 100), r(3000, -301);
    // These two make the only loud point. Everywhere else the sum is 100 - 301 = -201, which would
    // not need scaling by itself.
    p[17] = 20000;
    r[17] = 20000;
    auto mixed = p;
    MixInto(mixed, r);
    EXPECT_EQ(mixed[17], static_cast<std::int16_t>(40000 * 32767 / 40000));
    EXPECT_EQ(mixed[0], static_cast<std::int16_t>(-201 * 32767.0 / 40000));
    // -201 * 32767 / 40000 is about -164.65. Truncation gives -164 where rounding would give -165,
    // so the literal pins the rounding mode down.
    EXPECT_EQ(mixed[0], -164);
}

// The scaling of MixInto must also show in what reaches the device. Sample 3 sums to 25000 + 15000
// = 40000, the other samples to 4000.
TEST(WavePlayer, PlaysLoudMixesScaled) {
    AlsaTestConfig config(test::kFileDevice);
    CWavePlayer player(VideoconfVariant(), {});
    player.SetPcmBytesPerPacket(1000);
    player.SetStartThreshold(0);
    ASSERT_TRUE(player.Open());
    std::vector<std::int16_t> a(500, 1000), b(500, 3000);
    a[3] = 25000;
    b[3] = 15000;
    player.ProcessPacket(From("ann", test::Bytes(a)));  // played alone
    player.ProcessPacket(From("bob", test::Bytes(b)));
    player.ProcessPacket(From("bob", test::Bytes(a)));  // plays b + nothing else? b only in the mix
    player.ProcessPacket(From("ann", test::Bytes(b)));
    player.ProcessPacket(From("bob", test::Bytes(b)));  // plays a + b
    player.Close();
    const auto out = Played(config);
    // Five packets of 500 samples lead to three written ones. This must hold before the iterators
    // and indexes below reach to 1000 and beyond.
    ASSERT_EQ(out.size(), 1500u);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 1000, out.end()), MixByTheRule(a, b));
    EXPECT_EQ(out[1003], 32767);
    // A quiet sample is turned down with the loud one: 4000 * 32767 / 40000 is about 3276.7, cut
    // to 3276.
    EXPECT_EQ(out[1000], static_cast<std::int16_t>(4000 * 32767.0 / 40000));
}

// Voicechat fills a short packet with zeros up to the full size and plays an empty one as silence.
// Videoconf writes a short packet at its own length and skips an empty one. Both cut a packet that
// is too long, 7000 to 6000 and 1400 to 1000.
TEST(WavePlayer, WrittenLengthPaddingAndCutFollowTheVariant) {
    struct Case {
        const AudioVariant* v;
        std::size_t packet;
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> written;  // bytes of each output packet
    } cases[] = {
        {&VoicechatVariant(), 6000, {1000, 0, 7000}, {6000, 6000, 6000}},
        {&VideoconfVariant(), 1000, {300, 0, 1400}, {300, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v->name);
        AlsaTestConfig config(test::kFileDevice);
        CWavePlayer player(*c.v, {});
        player.SetPcmBytesPerPacket(static_cast<std::uint32_t>(c.packet));
        player.SetStartThreshold(0);
        ASSERT_TRUE(player.Open());
        for (std::size_t len : c.lengths) player.WavePlay(Constant(len, 9));
        player.Close();
        const auto out = Played(config);
        std::size_t total = 0;
        for (std::size_t w : c.written) total += w;
        // An assertion and not an expectation, since the loops below index out up to this total.
        ASSERT_EQ(out.size() * 2, total);
        // Each written packet holds the packet's samples, then zeros.
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            // Where the empty packet is dropped, later outputs come from one input further on:
            // videoconf's second written packet is the third input, 1400 bytes long. This relies
            // on the empty length standing at index 1 in the table.
            const std::size_t len = c.v->dropsEmptyPacket && i >= 1 ? c.lengths[i + 1] : c.lengths[i];
            for (std::size_t k = 0; k < c.written[i] / 2; ++k)
                ASSERT_EQ(out[at + k], k < len / 2 ? 9 : 0) << "packet " << i << " sample " << k;
            at += c.written[i] / 2;
        }
    }
}

// Each stage uses its own sample value, so the file shows that neither the packet queued before
// muting (1) nor those sent while muted (2) are played later.
TEST(WavePlayer, MutedSpeakersDropWhatIsQueuedAndEveryPacketUntilUnmuted) {
    AlsaTestConfig config(test::kFileDevice);
    CWavePlayer player(VoicechatVariant(), {});
    player.SetPcmBytesPerPacket(6000);
    ASSERT_TRUE(player.Open());
    player.WavePlay(Constant(6000, 1));
    // The start threshold is left at its default here, so that the first packet waits. Without a
    // waiting packet the check after muting would prove nothing.
    ASSERT_EQ(player.QueuedCount(), 1u);
    player.SetSpeakersMuted(true);
    EXPECT_EQ(player.QueuedCount(), 0u);
    for (int i = 0; i < 3; ++i) player.WavePlay(Constant(6000, 2));
    EXPECT_EQ(player.QueuedCount(), 0u);
    player.SetSpeakersMuted(false);
    player.WavePlay(Constant(6000, 3));
    player.WavePlay(Constant(6000, 4));
    player.Close();
    EXPECT_EQ(Played(config), Concat({std::vector<std::int16_t>(3000, 3), std::vector<std::int16_t>(3000, 4)}));
}

TEST(WavePlayer, OpenFailsOnDevicesThatCannotServeIt) {
    for (const char* device : {test::kMissingCard}) {
        AlsaTestConfig config(device);
        CWavePlayer player(VoicechatVariant(), {});
        player.SetPcmBytesPerPacket(6000);
        EXPECT_FALSE(player.Open());
        EXPECT_FALSE(player.IsOpen());
        EXPECT_FALSE(player.TestOpen());
    }
    AlsaTestConfig config(test::kFileDevice);
    CWavePlayer player(VideoconfVariant(), {});
    player.SetPcmBytesPerPacket(1000);
    // A successful TestOpen is just a trial: the player must not count as open afterwards.
    EXPECT_TRUE(player.TestOpen());
    EXPECT_FALSE(player.IsOpen());
}

// Frequency of a tone from its upward zero crossings.
double Frequency(const std::vector<std::int16_t>& s, double rate) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    // A number of crossings spans one period fewer. Two crossings 48 samples apart at 48000 Hz
    // give 1 * 48000 / 48 = 1000 Hz. Fewer than two give 0, which also avoids dividing by zero.
    return crossings > 1 ? (crossings - 1) * rate / double(last - first) : 0;
}

TEST(WavePlayer, ADeviceOfOnly48000HzGetsConvertedSound) {
    AlsaTestConfig config(test::kDevice48k);
    CWavePlayer player(VideoconfVariant(), {});
    player.SetPcmBytesPerPacket(1000);
    player.SetStartThreshold(0);
    ASSERT_TRUE(player.Open());
    // One second of a 1000 Hz tone, 16000 bytes, which splits evenly into 16 packets of 1000, so
    // the slices below never run past the end.
    const auto tone = test::Tone(8000, 1000, 8000);
    const auto bytes = test::Bytes(tone);
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        player.WavePlay(std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + 1000));
    player.Close();
    const auto out = Played(config);
    // One second at 48000 Hz is six times as many samples, with 1 percent (480 samples) allowed
    // either way.
    EXPECT_NEAR(double(out.size()), 6.0 * tone.size(), 0.01 * 6 * tone.size());
    // The pitch has to survive as well: the same samples written unconverted would have 8 to a
    // period and measure as 6000 Hz.
    EXPECT_NEAR(Frequency(out, 48000), 1000, 5);
}

// A movie's sound: 44,100 Hz stereo pieces of 200 ms go to the device unchanged, the samples
// played are counted from the last start, and 8000 Hz mono follows again after a Close.
TEST(WavePlayer, PlaysAnyPcmShapeAndCountsTheSamplesPlayed) {
    AlsaTestConfig config(test::kFileDevice);
    CWavePlayer player(VideoconfVariant(), {});
    player.SetShape({44100, 2});
    // 8820 sample pairs are 200 ms at 44,100 Hz, and each pair takes 4 bytes: two channels of 16
    // bits.
    player.SetPcmBytesPerPacket(8820 * 4);
    player.SetStartThreshold(0);
    ASSERT_TRUE(player.TestOpen());
    ASSERT_TRUE(player.Open());
    EXPECT_EQ(player.PlayedSamples(), 0);
    std::vector<std::int16_t> stereo;
    // i ends at 26459, so both it and its negative fit 16 bits without wrapping. The opposite
    // signs make swapped channels visible, and the rising values a lost or repeated piece.
    for (int i = 0; i < 8820 * 3; ++i) {
        stereo.push_back(static_cast<std::int16_t>(i));
        stereo.push_back(static_cast<std::int16_t>(-i));
    }
    const auto bytes = test::Bytes(stereo);
    for (std::size_t at = 0; at < bytes.size(); at += 8820 * 4)
        player.WavePlay(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 8820 * 4)));
    // The file device keeps no time: what was written has been played.
    EXPECT_EQ(player.PlayedSamples(), 8820 * 3);
    player.Drain(false);
    // Drain sets the count back to 0 while the player is still open, so a position read later is
    // relative to the next start.
    EXPECT_EQ(player.PlayedSamples(), 0);
    player.Close();
    EXPECT_FALSE(player.PlayedSamples());
    EXPECT_EQ(Played(config), stereo);

    // The shape is changed between Close and the next Open. The 1000 bytes then give 500 mono
    // samples in the file.
    player.SetShape({});
    player.SetPcmBytesPerPacket(1000);
    ASSERT_TRUE(player.Open());
    player.WavePlay(Constant(1000, 77));
    player.Close();
    // The file device starts its file afresh on each open.
    EXPECT_EQ(Played(config), std::vector<std::int16_t>(500, 77));
}

}  // namespace
}  // namespace audio
