// Generates the demo disc: a CUE/BIN image of four short pieces, each with its own timbres (FM
// bells, plucked strings, a drum groove with a sawtooth bass, organ and flute), so that the
// player has something to play on a machine without a CD drive and an equalizer is plainly
// audible on it. Usage: sonmira_demodisc OUTPUT.cue (the BIN file is written beside it).
#include "tools/demodisc/DiscImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 2 * std::numbers::pi;

double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A stereo mix in floating point.
struct TMix {
    std::vector<float> L, R;
    explicit TMix(double seconds)
        : L(static_cast<size_t>(seconds * kRate)), R(static_cast<size_t>(seconds * kRate)) {}
    size_t Size() const { return L.size(); }
    // Adds one sample at index i with a pan from -1 (left) to 1 (right).
    void Add(size_t i, double v, double pan) {
        if (i >= L.size())
            return;
        L[i] += static_cast<float>(v * std::sqrt(0.5 * (1 - pan)));
        R[i] += static_cast<float>(v * std::sqrt(0.5 * (1 + pan)));
    }
};

// Deterministic noise.
struct TNoise {
    uint32_t State = 22222;
    double Next() {
        State = State * 1664525u + 1013904223u;
        return static_cast<double>(State >> 8) / 8388608.0 - 1.0;
    }
};

size_t At(double seconds) {
    return static_cast<size_t>(seconds * kRate);
}

// A short attack and an exponential decay.
double Envelope(double t, double attack, double decay) {
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// FM bell: carrier f, modulator 3.5 f, the index falling with the note.
void Bell(TMix& mix, double start, double hz, double amp, double pan) {
    const double length = 2.5;
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        double index = 2.5 * std::exp(-t / 0.4);
        double v = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * 3.5 * hz * t));
        mix.Add(At(start) + n, amp * Envelope(t, 0.004, 0.7) * v, pan);
    }
}

// Soft pad: detuned sines with a slow swell.
void Pad(TMix& mix, double start, double length, double hz, double amp, double pan) {
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        double env = std::min({1.0, t / 0.8, (length - t) / 0.8});
        double v = std::sin(kTwoPi * hz * t) + 0.5 * std::sin(kTwoPi * hz * 1.003 * t) +
                   0.25 * std::sin(kTwoPi * hz * 2.001 * t);
        mix.Add(At(start) + n, amp * env * v / 1.75, pan);
    }
}

// Plucked string (Karplus-Strong).
void Pluck(TMix& mix, double start, double hz, double amp, double pan, TNoise& noise) {
    size_t period = static_cast<size_t>(kRate / hz);
    std::vector<double> line(period);
    for (double& s : line)
        s = noise.Next();
    const double length = 2.0;
    size_t pos = 0;
    for (size_t n = 0; n < At(length); ++n) {
        size_t next = (pos + 1) % period;
        double v = line[pos];
        line[pos] = 0.996 * 0.5 * (line[pos] + line[next]);
        pos = next;
        mix.Add(At(start) + n, amp * v * std::min(1.0, (length - n / kRate) / 0.2), pan);
    }
}

// Sine with a gliding pitch: a simple bass or the body of a kick drum.
void Sine(TMix& mix, double start, double length, double hz, double amp, double pan, double decay) {
    double phase = 0;
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        phase += kTwoPi * hz / kRate;
        double env = Envelope(t, 0.005, decay) * std::min(1.0, (length - t) / 0.02);
        mix.Add(At(start) + n, amp * env * std::sin(phase), pan);
    }
}

void Kick(TMix& mix, double start) {
    double phase = 0;
    for (size_t n = 0; n < At(0.4); ++n) {
        double t = static_cast<double>(n) / kRate;
        double hz = 45 + 90 * std::exp(-t / 0.04);
        phase += kTwoPi * hz / kRate;
        mix.Add(At(start) + n, 0.9 * std::exp(-t / 0.12) * std::sin(phase), 0);
    }
}

// Noise through a one-pole high-pass: hi-hat (short) or snare (with a tone).
void Hat(TMix& mix, double start, double amp, double pan, TNoise& noise) {
    double previous = 0, out = 0;
    for (size_t n = 0; n < At(0.08); ++n) {
        double t = static_cast<double>(n) / kRate;
        double x = noise.Next();
        out = 0.85 * (out + x - previous);
        previous = x;
        mix.Add(At(start) + n, amp * std::exp(-t / 0.02) * out, pan);
    }
}

void Snare(TMix& mix, double start, TNoise& noise) {
    for (size_t n = 0; n < At(0.25); ++n) {
        double t = static_cast<double>(n) / kRate;
        double v = 0.5 * noise.Next() * std::exp(-t / 0.06) +
                   0.4 * std::sin(kTwoPi * 190 * t) * std::exp(-t / 0.05);
        mix.Add(At(start) + n, 0.45 * v, 0.1);
    }
}

// Band-limited sawtooth (harmonics up to 8 kHz, softened), for the bass line.
void Saw(TMix& mix, double start, double length, double hz, double amp, double pan) {
    int harmonics = std::max(1, static_cast<int>(8000 / hz));
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        double v = 0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin(kTwoPi * hz * k * t) / std::pow(k, 1.3);
        double env = Envelope(t, 0.005, 0.35) * std::min(1.0, (length - t) / 0.02);
        mix.Add(At(start) + n, amp * env * v * 0.5, pan);
    }
}

// Drawbar organ: harmonics 1, 2, 3, 4, 6 and 8 with a slow tremolo.
void Organ(TMix& mix, double start, double length, double hz, double amp, double pan) {
    const double bars[][2] = {{1, 1.0}, {2, 0.6}, {3, 0.45}, {4, 0.3}, {6, 0.15}, {8, 0.1}};
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        double v = 0;
        for (const auto& bar : bars)
            v += bar[1] * std::sin(kTwoPi * hz * bar[0] * t);
        double env =
            std::min({1.0, t / 0.03, (length - t) / 0.1}) * (1 + 0.1 * std::sin(kTwoPi * 5.5 * t));
        mix.Add(At(start) + n, amp * env * v / 2.6, pan);
    }
}

// Flute: a sine with a little second harmonic, vibrato and breath.
void Flute(TMix& mix, double start, double length, double hz, double amp, double pan,
           TNoise& noise) {
    double phase = 0;
    for (size_t n = 0; n < At(length); ++n) {
        double t = static_cast<double>(n) / kRate;
        double vibrato = 1 + 0.006 * std::sin(kTwoPi * 5 * t) * std::min(1.0, t / 0.3);
        phase += kTwoPi * hz * vibrato / kRate;
        double env = std::min({1.0, t / 0.08, (length - t) / 0.12});
        double v = std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.04 * noise.Next();
        mix.Add(At(start) + n, amp * env * v, pan);
    }
}

// A quarter-second echo on the opposite side, for some room.
void Echo(TMix& mix, double seconds, double gain) {
    size_t delay = At(seconds);
    for (size_t i = mix.Size(); i-- > delay;) {
        mix.L[i] += static_cast<float>(gain * mix.R[i - delay]);
        mix.R[i] += static_cast<float>(gain * mix.L[i - delay]);
    }
}

// Fades, peak at -3 dBFS, 16-bit samples.
TImageTrack Finish(TMix& mix) {
    size_t fade = At(1.5);
    for (size_t i = 0; i < mix.Size(); ++i) {
        double g = std::min({1.0, static_cast<double>(i) / At(0.05),
                             static_cast<double>(mix.Size() - i) / static_cast<double>(fade)});
        mix.L[i] = static_cast<float>(mix.L[i] * g);
        mix.R[i] = static_cast<float>(mix.R[i] * g);
    }
    float peak = 1e-6f;
    for (size_t i = 0; i < mix.Size(); ++i)
        peak = std::max({peak, std::fabs(mix.L[i]), std::fabs(mix.R[i])});
    double scale = 0.7079 * 32767 / peak;
    TImageTrack track;
    track.Samples.resize(2 * mix.Size());
    for (size_t i = 0; i < mix.Size(); ++i) {
        track.Samples[2 * i] = static_cast<int16_t>(std::lround(mix.L[i] * scale));
        track.Samples[2 * i + 1] = static_cast<int16_t>(std::lround(mix.R[i] * scale));
    }
    return track;
}

// 1. Bells over a pad: a pentatonic tune at 100 beats a minute.
TImageTrack Bells() {
    TMix mix(24);
    const int tune[] = {72, 76, 79, 81, 79, 76, 74, 72, 74, 76, 79, 76, 72, 69, 72, 74,
                        76, 79, 84, 81, 79, 76, 79, 81, 79, 76, 74, 76, 72, 74, 72, 72};
    const double beat = 0.6;
    for (int i = 0; i < 32; ++i)
        Bell(mix, 0.3 + i * beat, NoteHz(tune[i]), 0.35, i % 2 ? 0.4 : -0.4);
    const int chords[][3] = {{48, 55, 64}, {45, 52, 60}, {41, 48, 57}, {43, 50, 59}};
    for (int c = 0; c < 8; ++c)
        for (int note : chords[c % 4])
            Pad(mix, c * 2.6, 3.0, NoteHz(note), 0.12, 0);
    Echo(mix, 0.3, 0.25);
    return Finish(mix);
}

// 2. Plucked strings: arpeggios over A minor, F, C and G with a sine bass.
TImageTrack Strings() {
    TMix mix(21);
    TNoise noise;
    const int chords[][4] = {
        {57, 60, 64, 69}, {53, 57, 60, 65}, {48, 52, 55, 60}, {55, 59, 62, 67}};
    const int bass[] = {45, 41, 36, 43};
    const double step = 0.25;
    for (int bar = 0; bar < 8; ++bar) {
        double barStart = 0.2 + bar * 2.3;
        const int* chord = chords[bar % 4];
        for (int i = 0; i < 8; ++i) {
            int note = chord[i < 4 ? i : 7 - i] + (i == 4 ? 12 : 0);
            Pluck(mix, barStart + i * step * 1.15, NoteHz(note), 0.45, -0.5 + 0.14 * i, noise);
        }
        Sine(mix, barStart, 2.2, NoteHz(bass[bar % 4]), 0.35, 0, 0.9);
    }
    Echo(mix, 0.23, 0.2);
    return Finish(mix);
}

// 3. A groove: kick, snare and hi-hats, a sawtooth bass line and organ stabs, 112 beats a minute.
TImageTrack Groove() {
    TMix mix(27);
    TNoise noise;
    const double beat = 60.0 / 112;
    const int bassLine[] = {36, 36, 43, 36, 39, 39, 41, 43};
    for (int b = 0; b < 48; ++b) {
        double t = 0.2 + b * beat;
        if (b % 2 == 0)
            Kick(mix, t);
        else
            Snare(mix, t, noise);
        Hat(mix, t, 0.25, 0.6, noise);
        Hat(mix, t + beat / 2, 0.15, 0.6, noise);
        Saw(mix, t, beat * 0.9, NoteHz(bassLine[b % 8]), 0.3, -0.2);
        if (b % 4 == 2)
            for (int note : {60, 63, 67})
                Organ(mix, t + beat / 2, beat * 0.4, NoteHz(note), 0.18, -0.5);
    }
    return Finish(mix);
}

// 4. Organ chords and a slow flute tune.
TImageTrack OrganAndFlute() {
    TMix mix(23);
    TNoise noise;
    const int chords[][3] = {{53, 57, 60}, {52, 55, 60}, {50, 53, 57}, {48, 52, 55}};
    for (int c = 0; c < 8; ++c)
        for (int note : chords[c % 4])
            Organ(mix, 0.2 + c * 2.6, 2.5, NoteHz(note), 0.16, 0.3);
    const int tune[] = {77, 76, 74, 72, 74, 76, 77, 79, 81, 79, 77, 76, 74, 72, 74, 72};
    for (int i = 0; i < 16; ++i)
        Flute(mix, 0.4 + i * 1.3, 1.2, NoteHz(tune[i]), 0.3, -0.3, noise);
    Echo(mix, 0.35, 0.3);
    return Finish(mix);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: sonmira_demodisc OUTPUT.cue\n");
        return 2;
    }
    std::vector<TImageTrack> tracks{Bells(), Strings(), Groove(), OrganAndFlute()};
    std::string error;
    if (!WriteCueBin(argv[1], tracks, error)) {
        std::fprintf(stderr, "sonmira_demodisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
