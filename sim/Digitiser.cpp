// The acquiring side of a virtual MV2840.
#include "sim/Digitiser.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Models acquisitions lazily: nothing happens between calls, and each query first brings the state
// up to the card time it is given. Start freezes the settings in a Config and appends a segment;
// Advance then looks for the trigger, through Scan for comparator sources or by edge time for the
// others, and Fire and Finish fix the last sample. MemoryAt works out which acquisition last wrote
// an address and has Code recompute that sample. The counter run is separate state that shares the
// address counter with the data ports. Callers should pass times that do not go backwards.
constexpr CardTime kMainsPeriod = 20000000;  // 50 Hz
constexpr std::uint8_t kBit1 = 0x02, kBit2 = 0x04;

// The sample period in whole nanoseconds: every rate the clock makes has one.
CardTime PeriodOf(const SampleClock& clock) {
    // Written as a negated test so that NaN also counts as no clock, which period 0 stands for.
    if (!(clock.rate > 0)) return 0;
    return CardTime(std::llround(1e9 / clock.rate));
}

bool Inside(const sim::Comparator& c, std::uint8_t code) { return code >= c.WindowLow() && code <= c.WindowHigh(); }

// The comparator's level for the logic combination.
bool Level(const sim::Comparator& c, std::uint8_t code) {
    switch (c.condition) {
        case Condition::Rising: return code >= c.b;
        case Condition::Falling: return code <= c.b;
        case Condition::InWindow: return Inside(c, code);
        case Condition::OutWindow: return !Inside(c, code);
        // Conditions without a level count as false, so such a channel blocks AND for good and
        // leaves OR to the other channel.
        default: return false;
    }
}

}  // namespace

// Samples are computed a block at a time and cached per converter, so a sequential scan or
// read-out evaluates the signal once per 256 samples. Index 700 lies in block 2 at position 188.
std::uint8_t Digitiser::Code(const Config& c, int converter, std::uint64_t index) {
    const int p = converter - 1;
    if (c.constant[p]) return c.constant_code[p];
    const std::uint64_t block = index / kBlock;
    BlockCache& cache = cache_[p];
    // Both the acquisition id and the block must match, because older segments are read through
    // the same cache. Ids start at 1, so an empty cache with id 0 never matches.
    if (cache.id != c.id || cache.block != block) {
        const PathSettings& s = c.path[p];
        // Sample i is written at t0 + (i + 1) periods, so block 2, which begins with sample 512,
        // is anchored at t0 + 513 periods.
        CardTime anchor = c.t0 + (block * kBlock + 1) * c.period;
        if (converter == 2 && c.interleaved) anchor += c.period / 2;
        // The channel is 1 or 2 here: Start marks a path with channel 0 as constant, and that case
        // has already returned.
        const InputSignal& in = c.signal[s.channel - 1];
        double volts[kBlock];
        in.Block(anchor, c.period, 0, kBlock, volts);
        const double mean = s.ac ? in.Mean() : 0.0;
        for (int j = 0; j < kBlock; ++j) cache.codes[j] = CodeOf(ConverterValue(s, volts[j] - mean));
        cache.id = c.id;
        cache.block = block;
    }
    return cache.codes[index % kBlock];
}

std::uint64_t Digitiser::WrittenBy(const Config& c, CardTime now) const {
    // Returning early for a time before t0 keeps the subtraction from going below zero, and period
    // 0 must not reach the division.
    if (c.period == 0 || now < c.t0) return 0;
    // With a period of 1000 ns, 3500 ns after t0 gives 3: samples 0 to 2 are written.
    return (now - c.t0) / c.period;
}

// A final segment keeps its frozen count; only the running one grows with card time.
std::uint64_t Digitiser::SegmentCount(const Segment& s, CardTime now) const {
    return s.final ? s.count : WrittenBy(*s.config, now);
}

// Reads the newest segment, so it is meaningful only once Start has pushed the acquisition in
// question.
int Digitiser::Latency(bool external) const {
    const bool slow = !segments_.empty() && segments_.back().config->slow;
    if (slow) return 2;
    return external ? -4 : 4;
}

void Digitiser::Start(CardTime now, const Inputs& in) {
    // The previous acquisition must get its final count first, since the pruning below compares
    // counts.
    Stop(now);
    auto c = std::make_shared<Config>();
    c->id = next_id_++;
    c->t0 = now;
    c->period = PeriodOf(in.clock);
    c->interleaved = in.clock.interleaved;
    c->slow = in.clock.RecordRate() <= 100000.0;
    c->post_count = in.post_count;
    c->trigger = in.trigger;
    c->external = in.external;
    for (int p = 0; p < 2; ++p) {
        c->path[p] = in.path[p];
        const int ch = in.path[p].channel;
        if (ch == 0) {
            c->constant[p] = true;
            c->constant_code[p] = 128;
            continue;
        }
        // Signals are stored by channel rather than by path, because a cross-connected path reads
        // the other channel's signal.
        c->signal[ch - 1] = in.signal[ch - 1];
        const InputSignal& sig = in.signal[ch - 1];
        // A constant input needs one code for the whole acquisition, which also lets Scan give up
        // early.
        if (sig.Constant()) {
            c->constant[p] = true;
            const double v = sig.Value(0) - (in.path[p].ac ? sig.Mean() : 0.0);
            c->constant_code[p] = CodeOf(ConverterValue(in.path[p], v));
        }
    }
    // Older acquisitions stay where this one has not overwritten them: keep only those that
    // reach further than every newer one.
    std::vector<Segment> kept;
    // Every acquisition writes from address 0 upwards, so a newer one hides the first count
    // addresses of the older ones. Going from newest to oldest, counts of 3000, 2000 and 9000 keep
    // the first and third. One that filled the memory drops all before it, and an empty one is
    // dropped too.
    std::uint64_t reach = 0;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        const std::uint64_t cover = std::min<std::uint64_t>(it->count, kDepth);
        if (cover > reach) {
            kept.insert(kept.begin(), *it);
            reach = cover;
        }
    }
    segments_ = std::move(kept);
    // The new segment must be last before Fire runs, as Fire takes the post-trigger count from the
    // last segment.
    segments_.push_back({c, 0, false});
    acq_ = Acquisition{};
    acq_.running = true;
    ++starts_;
    // The acquisition still counts as running, so Busy stays true until Stop ends it with no
    // samples.
    if (c->period == 0) return;  // no clock: nothing is written, nothing fires
    if (c->trigger.immediate) Fire(0, 1, 0);
}

void Digitiser::Finish(std::uint64_t count) {
    // A segment is ended only once; later calls leave its count alone.
    if (segments_.empty() || segments_.back().final) return;
    segments_.back().count = count;
    segments_.back().final = true;
    acq_.running = false;
}

void Digitiser::Stop(CardTime now) {
    // If the stop sample was written before now, Advance ends the acquisition there, and the later
    // count is not used.
    Advance(now);
    if (!acq_.running || segments_.empty()) return;
    Finish(WrittenBy(*segments_.back().config, now));
}

void Digitiser::Force(CardTime now) {
    Advance(now);
    // A trigger found by Advance takes precedence. The never flag is not tested, so forcing still
    // works when the configured source can no longer fire.
    if (!acq_.running || acq_.fired || segments_.empty()) return;
    const std::uint64_t n = WrittenBy(*segments_.back().config, now);
    Fire(n > 0 ? n - 1 : 0, 1, 0);
}

void Digitiser::Fire(std::uint64_t index, int latency, std::uint8_t bits) {
    acq_.fired = true;
    acq_.fire_index = index;
    // Signed arithmetic is needed because the latency can be -4: index 10 with a post count of
    // 1000 stops at sample 1006. With a post count of 0 the sum is 6, and the next line raises it
    // to 10 so the stop never precedes the trigger.
    const std::int64_t stop = std::int64_t(index) + latency + std::int64_t(segments_.back().config->post_count);
    acq_.stop_index = std::uint64_t(std::max<std::int64_t>(stop, std::int64_t(index)));
    acq_.bits = bits;
}

// Brings the running acquisition up to card time `now`: finds the trigger among the samples
// written so far and ends the acquisition once its last sample is written.
void Digitiser::Advance(CardTime now) {
    // Done before any early return, so a counter run is settled even when no acquisition is
    // running.
    SettleRun(now);
    if (!acq_.running || segments_.empty()) return;
    const Config& c = *segments_.back().config;
    if (c.period == 0) return;
    const std::uint64_t written = WrittenBy(c, now);
    if (!acq_.fired && !acq_.never) {
        using T = TriggerConfig;
        const T& t = c.trigger;
        switch (t.source) {
            case T::Source::Channel1:
            case T::Source::Channel2:
            case T::Source::Logic: {
                const Condition cond = t.source == T::Source::Channel2 ? t.ch2.condition : t.ch1.condition;
                if (t.source != T::Source::Logic && cond == Condition::Net) {
                    // The boundary is fixed once from t0, so later calls test the same instant.
                    if (!acq_.edge_known) {
                        acq_.edge_known = acq_.has_edge = true;
                        // Picks the boundary strictly after t0: both 40000000 and 45000000 give
                        // 60000000.
                        acq_.edge = (c.t0 / kMainsPeriod + 1) * kMainsPeriod;
                    }
                    if (acq_.edge <= now) {
                        // Rounds up to the first sample written at or after the edge. For t0 = 0,
                        // a period of 3000 ns and an edge at 20000000, i is 6667, so sample 6666,
                        // written at 20001000, is the trigger.
                        const std::uint64_t i = (acq_.edge - c.t0 + c.period - 1) / c.period;
                        Fire(i > 0 ? i - 1 : 0, Latency(false), t.source == T::Source::Channel2 ? kBit2 : kBit1);
                    }
                    break;
                }
                Scan(written);
                break;
            }
            case T::Source::ExternalOrTv: {
                // The edge is looked up once from t0, ahead of time; if there is none, the search
                // is closed for good.
                if (!acq_.edge_known) {
                    acq_.edge_known = true;
                    using E = T::External;
                    switch (t.external) {
                        case E::DigitalRising:
                        case E::AnalogRising:
                            acq_.has_edge = c.external.NextEdge(true, c.t0, acq_.edge);
                            break;
                        case E::DigitalFalling:
                        case E::AnalogFalling:
                            acq_.has_edge = c.external.NextEdge(false, c.t0, acq_.edge);
                            break;
                        case E::AnalogOutWindow:
                            acq_.has_edge = c.external.AnyEdge(c.t0, acq_.edge);
                            break;
                        default:
                            break;
                    }
                    // Only the digital input takes the external latency and sets both bits; the
                    // analog comparator uses the channel latency and bit 1.
                    const bool digital = t.external == E::DigitalRising || t.external == E::DigitalFalling;
                    acq_.edge_latency = Latency(digital);
                    acq_.bits = digital ? std::uint8_t(kBit1 | kBit2) : kBit1;
                    if (!acq_.has_edge) acq_.never = true;
                }
                if (acq_.has_edge && acq_.edge <= now) {
                    // The first sample written at or after the edge.
                    const std::uint64_t i = (acq_.edge - c.t0 + c.period - 1) / c.period;
                    Fire(i > 0 ? i - 1 : 0, acq_.edge_latency, acq_.bits);
                }
                break;
            }
            default:
                acq_.never = true;
                break;
        }
    }
    // The count comes from stop_index and not from written, so the record is the same however late
    // the call comes.
    if (acq_.fired && written > acq_.stop_index) Finish(acq_.stop_index + 1);
}

// Runs the comparators over samples scan_next .. limit - 1.
void Digitiser::Scan(std::uint64_t limit) {
    const Config& c = *segments_.back().config;
    using T = TriggerConfig;
    const T& t = c.trigger;
    const bool logic = t.source == T::Source::Logic;
    const bool use1 = logic || t.source == T::Source::Channel1;
    const bool use2 = logic || t.source == T::Source::Channel2;
    if (!logic) {
        const Condition cond = use1 ? t.ch1.condition : t.ch2.condition;
        if (cond == Condition::Off || cond == Condition::Unknown) {
            acq_.never = true;
            return;
        }
    }
    // Resumes where the last call ended, so each sample passes through the comparator state once
    // and in order.
    for (std::uint64_t i = acq_.scan_next; i < limit; ++i) {
        // A constant input has shown all it ever will after two samples.
        if (i >= 2 && (!use1 || c.constant[0]) && (!use2 || c.constant[1])) {
            acq_.never = true;
            acq_.scan_next = limit;
            return;
        }
        const std::uint8_t code1 = use1 ? Code(c, 1, i) : 0;
        const std::uint8_t code2 = use2 ? Code(c, 2, i) : 0;
        if (logic) {
            const bool l1 = Level(t.ch1, code1), l2 = Level(t.ch2, code2);
            bool combo = false;
            switch (t.logic) {
                case T::Logic::And: combo = l1 && l2; break;
                case T::Logic::Or: combo = l1 || l2; break;
                case T::Logic::Xor: combo = l1 != l2; break;
                case T::Logic::None: break;
            }
            // Fires on a change from false to true. logic_prev starts true, so a combination that
            // already holds at sample 0 must first become false.
            if (combo && !acq_.logic_prev) {
                acq_.scan_next = i + 1;
                Fire(i, Latency(false), std::uint8_t((l1 ? kBit1 : 0) | (l2 ? kBit2 : 0)));
                return;
            }
            acq_.logic_prev = combo;
            continue;
        }
        const sim::Comparator& k = use1 ? t.ch1 : t.ch2;
        Comparator& st = acq_.comp[use1 ? 0 : 1];
        const std::uint8_t code = use1 ? code1 : code2;
        bool fired = false;
        switch (k.condition) {
            case Condition::Rising:
                // Firing is tested before arming, so one sample cannot do both. With A = 100 and B
                // = 120, codes 90, 110, 125 arm on the first, stay armed on the second and fire on
                // the third.
                fired = st.armed && code >= k.b;
                if (code <= k.a && code < k.b) st.armed = true;
                break;
            case Condition::Falling:
                fired = st.armed && code <= k.b;
                if (code >= k.a && code > k.b) st.armed = true;
                break;
            case Condition::InWindow:
                fired = st.armed && Inside(k, code);
                // Reassigned on every sample, unlike the edge conditions, so only the sample just
                // before counts.
                st.armed = !Inside(k, code);
                break;
            case Condition::OutWindow:
                fired = st.armed && !Inside(k, code);
                st.armed = Inside(k, code);
                break;
            case Condition::Glitch:
                // With B = 128, codes 100, 140, 100 fire on the third sample; two earlier samples
                // must exist.
                fired = st.seen >= 2 && ((st.prev >= k.b) != (code >= k.b)) && ((st.prev2 >= k.b) == (code >= k.b));
                break;
            default:
                break;
        }
        // prev2 must take the old value before prev is overwritten.
        st.prev2 = st.prev;
        st.prev = code;
        ++st.seen;
        if (fired) {
            acq_.scan_next = i + 1;
            Fire(i, Latency(false), use1 ? kBit1 : kBit2);
            return;
        }
    }
    acq_.scan_next = std::max(acq_.scan_next, limit);
}

void Digitiser::SettleRun(CardTime now) {
    if (!run_active_) return;
    if (now >= run_start_ + CardTime(run_length_) * run_period_) {
        // Keeps the low 16 bits: a post count of 100 leaves 102, and 65535 leaves 1.
        counter_ = std::uint16_t(run_length_);
        run_active_ = false;
    }
}

void Digitiser::ResetCounter(CardTime now) {
    SettleRun(now);
    // A run still in progress is abandoned, not completed.
    run_active_ = false;
    counter_ = 0;
}

void Digitiser::StartCounterRun(CardTime now, const SampleClock& clock, std::uint16_t post_count) {
    Stop(now);
    counter_ = 0;
    run_period_ = PeriodOf(clock);
    // Held in 32 bits because the sum can reach 65537.
    run_length_ = std::uint32_t(post_count) + 2;
    run_start_ = now;
    // Without a clock the run never ends.
    run_active_ = true;
    // A huge nonzero period keeps the end practically out of reach, while the division in Counter
    // stays defined and length times period does not overflow.
    if (run_period_ == 0) run_period_ = ~CardTime(0) / (run_length_ + 1) / 2;
}

std::uint16_t Digitiser::Counter(CardTime now) {
    SettleRun(now);
    if (run_active_) return std::uint16_t(std::min<CardTime>((now - run_start_) / run_period_, run_length_));
    return counter_;
}

bool Digitiser::Busy(CardTime now) {
    Advance(now);
    return acq_.running || run_active_;
}

bool Digitiser::Fired(CardTime now) {
    Advance(now);
    return acq_.fired;
}

bool Digitiser::Wrapped(CardTime now) {
    Advance(now);
    // Exactly 65536 samples fill the memory without wrapping; the next one overwrites address 0.
    return !segments_.empty() && SegmentCount(segments_.back(), now) > kDepth;
}

std::uint8_t Digitiser::TriggerBits(CardTime now) {
    Advance(now);
    // For an external source the bits are filled in when the edge is looked up, possibly before it
    // is reached, so fired has to be checked.
    return acq_.fired ? acq_.bits : 0;
}

std::uint16_t Digitiser::EndAddress(CardTime now) {
    Advance(now);
    if (segments_.empty()) return 0;
    const std::uint64_t n = SegmentCount(segments_.back(), now);
    // After 70000 samples the last index, 69999, lies at address 4463.
    return std::uint16_t(n > 0 ? (n - 1) % kDepth : 0);
}

std::uint8_t Digitiser::MemoryAt(int converter, std::uint16_t address, CardTime now) {
    if (acq_.running || run_active_) Advance(now);
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        const std::uint64_t n = SegmentCount(*it, now);
        // This acquisition has not reached the address, so an older one may still hold it.
        if (n <= address) continue;
        // Finds the last index that landed on the address. With 70000 samples, address 100 holds
        // sample 65636 from the second lap, while address 5000 still holds sample 5000.
        const std::uint64_t index = address + kDepth * ((n - 1 - address) / kDepth);
        return Code(*it->config, converter, index);
    }
    return 128;  // never written since power-up
}

std::uint8_t Digitiser::ReadPort(int converter, CardTime now) {
    const std::uint16_t at = run_active_ ? Counter(now) : counter_;
    const std::uint8_t code = MemoryAt(converter, at, now);
    // Both ports share this counter, so reading one moves the other on as well; it wraps from
    // 65535 to 0. During a run the clock moves it, not the reads.
    if (!run_active_) counter_ = std::uint16_t(at + 1);
    return code;
}

}  // namespace sim
