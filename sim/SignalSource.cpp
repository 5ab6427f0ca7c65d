// The virtual card's signal sources and external trigger input.
#include "sim/SignalSource.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

// A 64-bit mix of the seed and the time (splitmix64), as a uniform value in (0, 1).
double Uniform(std::uint64_t seed, std::uint64_t t) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (t + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (double(z >> 11) + 0.5) / 9007199254740992.0;
}

}  // namespace

void InputSignal::SetWaveform(const Waveform& w) {
    wave_ = w;
    replay_.reset();
}

void InputSignal::SetNoise(double rms, std::uint64_t seed) {
    noise_rms_ = rms;
    noise_seed_ = seed;
}

void InputSignal::SetReplay(std::vector<double> volts, double rate, bool loop, CardTime start) {
    double sum = 0;
    for (double v : volts) sum += v;
    replay_mean_ = volts.empty() ? 0 : sum / double(volts.size());
    replay_ = std::make_shared<const std::vector<double>>(std::move(volts));
    replay_rate_ = rate;
    replay_loop_ = loop;
    replay_start_ = start;
}

double InputSignal::Clean(CardTime t) const {
    if (replay_) {
        if (replay_->empty() || !(replay_rate_ > 0) || t < replay_start_) return 0;
        // Whole nanoseconds times the rate, then divided: exact where the instant is a sample boundary.
        const double k = std::floor(double(t - replay_start_) * replay_rate_ / 1e9);
        const double n = double(replay_->size());
        if (k >= n && !replay_loop_) return 0;
        return (*replay_)[std::size_t(std::fmod(k, n))];
    }
    const Waveform& w = wave_;
    if (w.kind == Waveform::Kind::Dc) return w.offset;
    const double p = w.frequency * double(t) / 1e9 + w.phase / 360.0;
    const double x = p - std::floor(p);
    switch (w.kind) {
        case Waveform::Kind::Sine: return w.offset + w.amplitude * std::sin(2 * std::numbers::pi * p);
        case Waveform::Kind::Square: return w.offset + (x < 0.5 ? w.amplitude : -w.amplitude);
        case Waveform::Kind::Triangle: return w.offset + w.amplitude * (1 - 4 * std::fabs(x - 0.5));
        case Waveform::Kind::Dc: break;
    }
    return w.offset;
}

double InputSignal::Value(CardTime t) const {
    double v = Clean(t);
    if (noise_rms_ != 0) {
        // Box-Muller from two uniforms of the same instant.
        const double u1 = Uniform(noise_seed_, 2 * t), u2 = Uniform(noise_seed_, 2 * t + 1);
        v += noise_rms_ * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }
    return v;
}

double InputSignal::Mean() const { return replay_ ? replay_mean_ : wave_.offset; }

bool InputSignal::Constant() const {
    return !replay_ && noise_rms_ == 0 && (wave_.kind == Waveform::Kind::Dc || wave_.amplitude == 0);
}

void ExternalInput::Set(Kind kind, CardTime first, CardTime period) {
    kind_ = kind;
    first_ = first;
    period_ = period;
}

bool ExternalInput::NextEdge(bool rising, CardTime t, CardTime& edge) const {
    switch (kind_) {
        case Kind::None: return false;
        case Kind::Rising:
        case Kind::Falling:
            if ((kind_ == Kind::Rising) != rising || first_ < t) return false;
            edge = first_;
            return true;
        case Kind::Periodic: {
            if (period_ == 0) return false;
            const CardTime base = rising ? first_ : first_ + period_ / 2;
            if (t <= base) {
                edge = base;
            } else {
                const CardTime k = (t - base + period_ - 1) / period_;
                edge = base + k * period_;
            }
            return true;
        }
    }
    return false;
}

bool ExternalInput::AnyEdge(CardTime t, CardTime& edge) const {
    CardTime r = 0, f = 0;
    const bool hr = NextEdge(true, t, r), hf = NextEdge(false, t, f);
    if (!hr && !hf) return false;
    edge = !hf ? r : !hr ? f : (r < f ? r : f);
    return true;
}

}  // namespace sim
