// Signals for the voice engine's tests: a speech-like signal, tones, and the signal-to-noise
// ratio of a decoded signal against its input.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace audio::test {

// A voiced sound: a pulse train whose pitch glides between 100 and 160 Hz, shaped by three
// moving formants, under a syllable envelope of about 4 per second.
inline std::vector<std::int16_t> SpeechLike(std::size_t samples, double peak = 12000) {
    std::vector<double> out(samples);
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double f0 = 130 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += f0 / 8000.0;
        const double formants[3] = {500 + 200 * std::sin(2 * std::numbers::pi * 1.3 * t),
                                    1500 + 400 * std::sin(2 * std::numbers::pi * 0.9 * t), 2500};
        double v = 0;
        for (int h = 1; h * f0 < 3600; ++h) {
            const double f = h * f0;
            double gain = 0;
            for (double formant : formants) gain += 1.0 / (1.0 + std::pow((f - formant) / 120.0, 2));
            v += gain * std::sin(2 * std::numbers::pi * h * phase) / h;
        }
        const double envelope = 0.2 + 0.8 * std::pow(std::sin(std::numbers::pi * 4 * t), 2);
        out[i] = v * envelope;
    }
    double loudest = 1e-9;
    for (double v : out) loudest = std::max(loudest, std::abs(v));
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(out[i] / loudest * peak));
    return pcm;
}

inline std::vector<std::int16_t> Tone(std::size_t samples, double hz, double amplitude,
                                      double rate = 8000) {
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return pcm;
}

// The share of a window's power at one frequency (a Goertzel filter over the window): near 1
// for a pure tone of that frequency, near 0 for silence or other sounds.
inline double ToneShare(const std::int16_t* samples, std::size_t count, double hz,
                        double rate = 8000) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double previous = 0, before = 0, total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - before;
        before = previous;
        previous = current;
        total += double(samples[i]) * samples[i];
    }
    const double power = previous * previous + before * before - coefficient * previous * before;
    return total > 0 ? 2 * power / static_cast<double>(count) / total : 0;
}

inline std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& pcm) {
    std::vector<std::uint8_t> out(pcm.size() * 2);
    if (!out.empty()) std::memcpy(out.data(), pcm.data(), out.size());
    return out;
}

inline std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

inline double SnrDb(const std::vector<std::int16_t>& reference,
                    const std::vector<std::int16_t>& decoded) {
    double signal = 0, noise = 0;
    const std::size_t n = std::min(reference.size(), decoded.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double e = double(reference[i]) - decoded[i];
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

}  // namespace audio::test
