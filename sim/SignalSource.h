// What the virtual card's inputs see: a signal source per channel (a waveform with optional
// seeded noise, or the replay of recorded volts) and the external trigger input. Every value is
// a pure function of card time, so that a sample can be computed whenever it is first needed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// Card time in nanoseconds.
using CardTime = std::uint64_t;

struct Waveform {
    enum class Kind { Dc, Sine, Square, Triangle };
    Kind kind = Kind::Dc;
    double amplitude = 0;  // volts, peak
    double frequency = 0;  // hertz
    double offset = 0;     // volts; the whole value of a DC source
    double phase = 0;      // degrees at card time 0
};

// One channel's source. The waveform, at card time t in seconds, with p = frequency * t +
// phase / 360 and x = p - floor(p) (the fraction of the period):
//   DC        offset
//   sine      offset + amplitude * sin(2 pi p)
//   square    offset + amplitude while x < 0.5, offset - amplitude after
//   triangle  offset + amplitude * (1 - 4 |x - 0.5|)   (-amplitude at x = 0, +amplitude at 0.5)
// Replay takes the place of the waveform: sample k of the array holds from k / rate to
// (k + 1) / rate after the replay's start time; before the start and, unless looped, after the
// end, the source is 0 V. Noise adds a gaussian value of the given RMS, drawn from the seed and
// the card time alone, so that a sample reads the same whenever it is read.
class InputSignal {
public:
    void SetWaveform(const Waveform& w);
    void SetNoise(double rms, std::uint64_t seed);
    void SetReplay(std::vector<double> volts, double rate, bool loop, CardTime start);

    double Value(CardTime t) const;
    // The values at anchor + (skip + j) * step for j = 0 .. n - 1. A sine steps by rotation from
    // its exact value at the anchor, so a value depends only on the anchor and its place after
    // it; callers anchor at fixed instants so that every sample reads the same however it is
    // reached. Within a block of a few hundred steps the rotation stays within 1e-13 of the
    // exact sine.
    void Block(CardTime anchor, CardTime step, int skip, int n, double* out) const;
    // The signal's mean, which AC coupling removes: the offset of a waveform, the mean of the
    // replayed array (of a played-once replay too).
    double Mean() const;
    // True when the value never changes: a DC source without noise.
    bool Constant() const;

    const Waveform& Wave() const { return wave_; }

private:
    double Clean(CardTime t) const;
    double Noise(CardTime t) const;

    Waveform wave_;
    double noise_rms_ = 0;
    std::uint64_t noise_seed_ = 0;
    std::shared_ptr<const std::vector<double>> replay_;  // shared with snapshots
    double replay_rate_ = 0;
    bool replay_loop_ = false;
    CardTime replay_start_ = 0;
    double replay_mean_ = 0;
};

// The external trigger input: a digital line with a single edge at a given card time, or a
// periodic square wave (rising at first + k * period, falling half a period later).
class ExternalInput {
public:
    enum class Kind { None, Rising, Falling, Periodic };
    void Set(Kind kind, CardTime first, CardTime period);
    // The first edge of the given direction at or after card time t; false when none comes.
    bool NextEdge(bool rising, CardTime t, CardTime& edge) const;
    bool AnyEdge(CardTime t, CardTime& edge) const;

private:
    Kind kind_ = Kind::None;
    CardTime first_ = 0;
    CardTime period_ = 0;
};

}  // namespace sim
