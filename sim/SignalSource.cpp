// The virtual card's signal sources and external trigger input.
#include "sim/SignalSource.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

// A 64-bit mix of the seed and the time (splitmix64).
std::uint64_t Mix(std::uint64_t seed, std::uint64_t t) {
    // The t + 1 keeps seed 0 at time 0 from starting with z = 0, which the steps below would leave
    // at 0. The unsigned arithmetic wraps by design.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (t + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 4096 quantiles of the standard normal distribution, at (k + 0.5) / 4096, found by bisection
// of the error function: a noise value is one of them, picked by the mixed seed and time.
struct NormalTable {
    double q[4096];
    NormalTable() {
        for (int k = 0; k < 4096; ++k) {
            // The half step keeps p off 0 and 1, where the quantile would be infinite.
            const double p = (k + 0.5) / 4096.0;
            double lo = -9, hi = 9;
            // lo stays where the distribution is below p and hi where it is not. Eighty halvings
            // of a width of 18 exhaust the precision of a double.
            for (int i = 0; i < 80; ++i) {
                const double mid = (lo + hi) / 2;
                (0.5 * std::erfc(-mid / std::numbers::sqrt2) < p ? lo : hi) = mid;
            }
            q[k] = (lo + hi) / 2;
        }
    }
};
const NormalTable& Normal() {
    // Built once, on the first call, and shared by all signals.
    static const NormalTable table;
    return table;
}

}  // namespace

void InputSignal::SetWaveform(const Waveform& w) {
    wave_ = w;
    // Clean prefers a replay while one is set, so it must go for the waveform to be heard. The
    // noise setting stays.
    replay_.reset();
}

void InputSignal::SetNoise(double rms, std::uint64_t seed) {
    noise_rms_ = rms;
    noise_seed_ = seed;
}

void InputSignal::SetReplay(std::vector<double> volts, double rate, bool loop, CardTime start) {
    double sum = 0;
    for (double v : volts) sum += v;
    // The mean is taken before the array is moved away below; an empty array counts as 0 V.
    replay_mean_ = volts.empty() ? 0 : sum / double(volts.size());
    replay_ = std::make_shared<const std::vector<double>>(std::move(volts));
    replay_rate_ = rate;
    replay_loop_ = loop;
    replay_start_ = start;
}

double InputSignal::Clean(CardTime t) const {
    if (replay_) {
        // The start test must come before the subtraction below, which is unsigned and would wrap.
        // The negated comparison also catches a rate that is not a number.
        if (replay_->empty() || !(replay_rate_ > 0) || t < replay_start_) return 0;
        // Whole nanoseconds times the rate, then divided: exact where the instant is a sample boundary.
        const double k = std::floor(double(t - replay_start_) * replay_rate_ / 1e9);
        const double n = double(replay_->size());
        if (k >= n && !replay_loop_) return 0;
        // A looped replay wraps: k = 10 in an array of 4 gives sample 2. Played once, k is below n
        // here and stays as it is.
        return (*replay_)[std::size_t(std::fmod(k, n))];
    }
    const Waveform& w = wave_;
    if (w.kind == Waveform::Kind::Dc) return w.offset;
    const double p = w.frequency * double(t) / 1e9 + w.phase / 360.0;
    // floor rounds down, so x stays from 0 up to 1 for a negative phase too: p = -0.25 gives x =
    // 0.75.
    const double x = p - std::floor(p);
    switch (w.kind) {
        case Waveform::Kind::Sine: return w.offset + w.amplitude * std::sin(2 * std::numbers::pi * p);
        case Waveform::Kind::Square: return w.offset + (x < 0.5 ? w.amplitude : -w.amplitude);
        case Waveform::Kind::Triangle: return w.offset + w.amplitude * (1 - 4 * std::fabs(x - 0.5));
        case Waveform::Kind::Dc: break;
    }
    return w.offset;
}

// The top 12 bits of the mix give an index of 0 to 4095, exactly the table's range.
double InputSignal::Noise(CardTime t) const { return noise_rms_ * Normal().q[Mix(noise_seed_, t) >> 52]; }

double InputSignal::Value(CardTime t) const {
    double v = Clean(t);
    // With no noise set, the table of quantiles is not needed and not built from here.
    if (noise_rms_ != 0) v += Noise(t);
    return v;
}

void InputSignal::Block(CardTime anchor, CardTime step, int skip, int n, double* out) const {
    if (!replay_ && wave_.kind == Waveform::Kind::Sine) {
        const double w = 2 * std::numbers::pi;
        const double p0 = wave_.frequency * double(anchor) / 1e9 + wave_.phase / 360.0;
        // Only the fraction of the period goes into the sine and cosine, which keeps the angle
        // small and precise late in card time.
        const double frac = p0 - std::floor(p0);
        double re = std::cos(w * frac), im = std::sin(w * frac);
        const double d = wave_.frequency * double(step) / 1e9;
        const double dre = std::cos(w * d), dim = std::sin(w * d);
        // The skipped steps are rotated through as well, so a sample carries the same rounding
        // whatever the skip. With skip = 3 and n = 2, steps 3 and 4 land in out[0] and out[1].
        for (int j = 0; j < skip + n; ++j) {
            if (j >= skip) out[j - skip] = wave_.offset + wave_.amplitude * im;
            // The new cosine waits in r because the next line still needs the old one.
            const double r = re * dre - im * dim;
            im = re * dim + im * dre;
            re = r;
        }
    } else {
        for (int j = 0; j < n; ++j) out[j] = Clean(anchor + CardTime(skip + j) * step);
    }
    // Noise is added per instant in both branches, from the same seed and time as in Value.
    if (noise_rms_ != 0)
        for (int j = 0; j < n; ++j) out[j] += Noise(anchor + CardTime(skip + j) * step);
}

double InputSignal::Mean() const { return replay_ ? replay_mean_ : wave_.offset; }

bool InputSignal::Constant() const {
    // The test is cautious: a replay of equal samples or a sine of frequency 0 is reported as not
    // constant.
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
            // An edge exactly at t still counts; once t has passed it, a single edge does not come
            // again.
            if ((kind_ == Kind::Rising) != rising || first_ < t) return false;
            edge = first_;
            return true;
        case Kind::Periodic: {
            if (period_ == 0) return false;
            // The half period is rounded down to whole nanoseconds: a period of 101 falls 50 after
            // the rise.
            const CardTime base = rising ? first_ : first_ + period_ / 2;
            if (t <= base) {
                edge = base;
            } else {
                // Rounds up to the next whole period. With base 0 and period 100, t = 250 gives k
                // = 3 and edge 300, and t = 300 gives 300 as well.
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
    // With one direction missing, the other is taken; with both, the earlier.
    edge = !hf ? r : !hr ? f : (r < f ? r : f);
    return true;
}

}  // namespace sim
