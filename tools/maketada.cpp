// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the completion chime: a rising major triad (C5, E5, G5) of struck bells, each a
// few inharmonic partials with their own exponential decay, 1.4 s of 16-bit mono at
// 44.1 kHz. The output is the same on every run: no randomness, no time stamps.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double lengthSeconds = 1.4;
constexpr double peakLevel = 0.7; // about -3 dB, well clear of clipping

struct Partial
{
    double ratio; // to the note's fundamental
    double level;
    double decaySeconds; // time to fall to 1/e
};

// A small bell: the fundamental with a bright, quickly fading overtone series.
constexpr Partial bellPartials[] = {
    {1.0, 1.0, 0.55},
    {2.0, 0.45, 0.35},
    {2.76, 0.25, 0.22},
    {4.07, 0.12, 0.12},
    {5.4, 0.06, 0.07},
};

struct Note
{
    double frequency;
    double startSeconds;
    double level;
};

constexpr Note chimeNotes[] = {
    {523.25, 0.00, 0.9}, // C5
    {659.26, 0.12, 0.8}, // E5
    {783.99, 0.24, 1.0}, // G5
};

// A 3 ms rise keeps the strike from clicking.
double attack(double seconds)
{
    constexpr double riseSeconds = 0.003;
    return std::min(1.0, seconds / riseSeconds);
}

void addNote(std::vector<double> &mix, const Note &note)
{
    const auto first = static_cast<std::size_t>(note.startSeconds * sampleRate);
    for (std::size_t index = first; index < mix.size(); ++index) {
        const double seconds = static_cast<double>(index - first) / sampleRate;
        double value = 0.0;
        for (const Partial &partial : bellPartials)
            value += partial.level * std::exp(-seconds / partial.decaySeconds)
                * std::sin(2.0 * std::numbers::pi * note.frequency * partial.ratio * seconds);
        mix[index] += note.level * attack(seconds) * value;
    }
}

// Fades the last 50 ms to silence so that the sound ends without a click.
void fadeOut(std::vector<double> &mix)
{
    const std::size_t fadeFrames = sampleRate / 20;
    for (std::size_t offset = 0; offset < fadeFrames; ++offset)
        mix[mix.size() - 1 - offset] *= static_cast<double>(offset) / fadeFrames;
}

std::vector<short> toPcm(const std::vector<double> &mix)
{
    double peak = 0.0;
    for (double value : mix)
        peak = std::max(peak, std::abs(value));
    const double scale = peak > 0.0 ? peakLevel * 32767.0 / peak : 0.0;
    std::vector<short> samples;
    samples.reserve(mix.size());
    for (double value : mix)
        samples.push_back(static_cast<short>(std::lround(value * scale)));
    return samples;
}

std::vector<short> synthesiseChime()
{
    std::vector<double> mix(static_cast<std::size_t>(lengthSeconds * sampleRate));
    for (const Note &note : chimeNotes)
        addNote(mix, note);
    fadeOut(mix);
    return toPcm(mix);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: maketada FILE\n");
        return 2;
    }
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "maketada: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const std::vector<short> samples = synthesiseChime();
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(file, samples.data(), count) == count;
    if (!written)
        std::fprintf(stderr, "maketada: %s: %s\n", argv[1], sf_strerror(file));
    sf_close(file);
    return written ? 0 : 1;
}
