// The acquiring side of a virtual MV2840: both converters' circular sample memories, the trigger
// unit at work, the post-trigger count, the busy and wrap status, the end address, and the
// memory address counter with its counter run and the data ports.
//
// Timing is card time. An acquisition started at card time t0 with a sample period P writes
// sample i (i = 0, 1, ...) at t0 + (i + 1) P into address i mod 65536 of both memories;
// while the clock interleaves the converters, converter 2 samples half a period later. No
// sample is computed when it is written: the memories keep, per acquisition, the settings it
// was started with, and a sample is computed from the instant at which its address was last
// written when it is read (or when the trigger unit needs it).
//
// Trigger: the trigger unit finds the trigger sample i_T (below), counts the post-trigger
// count N of registers 25 and 26 from i_T + L, and stops after sample i_T + L + N: busy falls
// with that sample and registers 35 and 36 report its address. The latency L, in samples:
//
//   source                                      rate > 100 kHz   rate <= 100 kHz
//   channels, logic, analog external, mains           4                2
//   external digital input                           -4                2
//   trigger at once, forced trigger                   1                1
//
// The external input bypasses the converters' pipeline, which above 100 kHz is six samples
// long, so its count starts before the sample of the edge is written. With the read-out's
// latencies (13, 11, 5, 10 = L + 9) the record of a read-out then holds the trigger sample at
// index lPreSamples.
//
// Trigger samples: a channel comparator (channel 1 on converter 1, channel 2 on converter 2)
// with codes A and B fires on the first sample i where:
//   rising     an earlier sample was <= A and < B (armed), and code >= B
//   falling    an earlier sample was >= A and > B (armed), and code <= B
//   in window  the previous sample lay outside [min(A,B), max(A,B)], this one inside
//   out window the previous sample lay inside, this one outside
//   glitch     the previous sample lay on the other side of B than this one and the one before
//   mains      the first sample at or after the next 20 ms boundary of card time
// The logic source combines the comparators' levels (at or above B for rising, at or below B
// for falling, inside or outside the window) with AND, OR or XOR and fires when the combination
// becomes true. The external input fires on the first sample written at or after its edge (the
// digital input: rising for code 1, falling for code 0; the analog comparator: rising 1,
// falling 2, either edge 6). Trigger at once (register 8 = 3 at the start) fires on sample 0;
// a write of 3 to register 8 while waiting fires on the last sample written. The TV separator
// and the PXI lines are not modelled: they never fire.
//
// Register 34: bit 7 busy (acquiring, or the counter run running), bit 6 the memory has wrapped
// since the start, bit 1 channel 1's comparator fired (channel 1, logic with channel 1 true,
// analog external, external), bit 2 channel 2's comparator fired (channel 2, logic with channel
// 2 true, external). A forced trigger or trigger at once sets neither.
//
// Read-out: 0x04 then 0x00 on register 3 returns the address counter to 0. The counter run:
// 0x56, 0x46, 0x00 on register 3, then 0xA1, 0xA3 on register 28, runs the counter from 0 at
// the sample clock for N + 2 periods (N of registers 25 and 26), busy meanwhile; it writes no
// sample. The data ports are open while register 4 has bit 0x40, register 27 holds 1 and
// register 28 holds 0x47; each read of port 33 (converter 1) or port 32 (converter 2) returns
// the sample at the counter and advances it. A write of register 28 other than the start
// sequence stops an acquisition that is still running.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/AcquisitionModel.h"
#include "sim/AnalogPath.h"
#include "sim/SignalSource.h"

namespace sim {

class Digitiser {
public:
    static constexpr std::uint32_t kDepth = 65536;

    // What an acquisition is started with.
    struct Inputs {
        SampleClock clock;
        std::uint16_t post_count = 0;
        TriggerConfig trigger;
        PathSettings path[2];
        InputSignal signal[2];
        ExternalInput external;
    };

    void Start(CardTime now, const Inputs& inputs);
    // Register 28 written with a value outside the start sequence.
    void Stop(CardTime now);
    // A write of 3 to register 8.
    void Force(CardTime now);
    void ResetCounter(CardTime now);
    void StartCounterRun(CardTime now, const SampleClock& clock, std::uint16_t post_count);

    bool Busy(CardTime now);
    bool Wrapped(CardTime now);
    std::uint8_t TriggerBits(CardTime now);
    std::uint16_t EndAddress(CardTime now);
    std::uint16_t Counter(CardTime now);

    // The sample of converter 1 or 2 at the counter; the counter moves on.
    std::uint8_t ReadPort(int converter, CardTime now);
    // The code converter 1 or 2 holds at an address, for tests.
    std::uint8_t MemoryAt(int converter, std::uint16_t address, CardTime now);

    // The trigger sample of the last acquisition, once it has fired.
    bool Fired(CardTime now);
    std::uint64_t TriggerSample() const { return acq_.fire_index; }
    int Acquisitions() const { return starts_; }

private:
    struct Config {
        std::uint64_t id = 0;     // unique per acquisition
        CardTime t0 = 0;
        CardTime period = 0;      // ns; 0 without a clock
        bool interleaved = false;
        bool slow = false;
        std::uint16_t post_count = 0;
        TriggerConfig trigger;
        PathSettings path[2];
        InputSignal signal[2];
        bool constant[2] = {};
        std::uint8_t constant_code[2] = {};
        ExternalInput external;
    };
    struct Segment {
        std::shared_ptr<const Config> config;
        std::uint64_t count = 0;  // samples written, once final
        bool final = false;
    };
    struct Comparator {
        bool armed = false;
        int seen = 0;
        std::uint8_t prev = 0, prev2 = 0;
    };
    struct Acquisition {
        bool running = false;     // started, neither stopped nor done
        bool fired = false;
        bool never = false;       // the trigger cannot fire any more
        std::uint64_t fire_index = 0;
        std::uint64_t stop_index = 0;
        std::uint64_t scan_next = 0;
        Comparator comp[2];
        bool logic_prev = true;
        std::uint8_t bits = 0;
        bool edge_known = false;
        bool has_edge = false;
        CardTime edge = 0;
        std::uint64_t edge_index = 0;
        int edge_latency = 0;
    };

    // The code of sample `index`, computed with the 256 samples of its block.
    std::uint8_t Code(const Config& c, int converter, std::uint64_t index);
    static constexpr int kBlock = 256;
    struct BlockCache {
        std::uint64_t id = 0;  // of the acquisition; 0: empty
        std::uint64_t block = 0;
        std::uint8_t codes[kBlock] = {};
    };
    BlockCache cache_[2];
    std::uint64_t next_id_ = 1;
    std::uint64_t WrittenBy(const Config& c, CardTime now) const;
    std::uint64_t SegmentCount(const Segment& s, CardTime now) const;
    void Advance(CardTime now);
    void Scan(std::uint64_t limit);
    void Fire(std::uint64_t index, int latency, std::uint8_t bits);
    void Finish(std::uint64_t count);
    void SettleRun(CardTime now);
    int Latency(bool external) const;

    std::vector<Segment> segments_;  // oldest first; the last may still be running
    Acquisition acq_;
    int starts_ = 0;
    std::uint16_t counter_ = 0;
    bool run_active_ = false;
    CardTime run_start_ = 0, run_period_ = 0;
    std::uint32_t run_length_ = 0;
};

}  // namespace sim
