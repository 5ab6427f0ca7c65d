// Measuring on the digitising virtual card: the trigger time-out counted in polls, automatic
// ranging on real records, the interleaved record, and a card that stops answering.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/CardRegisters.h"
#include "tests/engine/EngineFixture.h"

using namespace engine;
using namespace mv2840;
using sim::AccessKind;

namespace {

class MeasuringTest : public EngineTest {
protected:
    void Signal(int channel, sim::Waveform::Kind kind, double amplitude, double frequency) {
        sim::Waveform w;
        w.kind = kind;
        w.amplitude = amplitude;
        w.frequency = frequency;
        bus().Card(0).Signal(channel).SetWaveform(w);
    }

    // Steps the cycle up to `steps` times, or until a measurement completes, and returns the
    // polls (counted from 1) in which a trigger was forced: a write of 3 to register 8 right
    // before the poll's status read.
    std::vector<int> ForcedAtPolls(ROVAD50& e, int steps) {
        std::vector<std::size_t> poll_starts;
        e.OnTriggered = [&](ROVAD50*) { poll_starts.push_back(bus().Trace().size()); };
        bus().ClearTrace();
        e.FMeasurementDone = false;
        for (int k = 0; k < steps && !e.FMeasurementDone; ++k) e.MeasurementStep();
        e.OnTriggered = nullptr;
        const std::vector<sim::TraceEntry>& trace = bus().Trace();
        std::vector<int> forced;
        for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
            const bool force = trace[i].kind == AccessKind::Write && trace[i].offset == kRegTriggerMode &&
                               trace[i].value == 3;
            const bool then_status = trace[i + 1].kind == AccessKind::Read && trace[i + 1].offset == kRegStatus;
            if (force && then_status)
                forced.push_back(int(std::upper_bound(poll_starts.begin(), poll_starts.end(), i) - poll_starts.begin()));
        }
        return forced;
    }
};

}  // namespace

// The time-out is counted at 20 polls a second: the trigger is forced on the poll after the
// limit, and again every limit + 1 polls until the card has finished; never with no time-out or
// one of 100 s or more.
TEST_F(MeasuringTest, TriggerIsForcedAfterTheTimeOutCountedInPolls) {
    struct Row {
        Extended timeout;
        int first, every;  // 0: never forced
    };
    const Row rows[] = {{1.0L, 22, 22}, {0, 2, 2}, {0.05L, 3, 3}, {99.9L, 2000, 2000}, {-1, 0, 0}, {100, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(double(r.timeout));
        ROVAD50& e = BroughtUp();  // an open input: DC 0 V never triggers
        e.SetrTrigTimeOut(r.timeout);
        const std::vector<int> forced = ForcedAtPolls(e, 2500);
        if (r.first == 0) {
            EXPECT_TRUE(forced.empty());
            EXPECT_FALSE(e.FMeasurementDone);
            continue;
        }
        ASSERT_FALSE(forced.empty());
        EXPECT_EQ(forced[0], r.first);
        for (std::size_t k = 1; k < forced.size(); ++k) EXPECT_EQ(forced[k] - forced[k - 1], r.every);
        EXPECT_TRUE(e.FMeasurementDone);  // the forced trigger completes the record
    }
}

// A step requested while automatic ranging is off is never applied: the next busy poll drops it.
TEST_F(MeasuringTest, BusyPollDiscardsPendingRangeSteps) {
    ROVAD50& e = BroughtUp();
    e.bCh1AutoRanging = false;
    e.FRangeStep1 = +1;
    e.FRangeStep2 = -1;
    e.MeasurementStep();  // arms; the card is busy at the first poll
    EXPECT_FALSE(e.FMeasurementDone);
    EXPECT_EQ(e.FRangeStep1, 0);
    EXPECT_EQ(e.FRangeStep2, 0);
    EXPECT_EQ(e.FCh1Range, 6);
}

// Automatic ranging on real records: a clipped sine steps the range up until it fits, a small
// one steps it down to the most sensitive range it fits; a sine that fits stays.
TEST_F(MeasuringTest, AutomaticRangingSettlesOnTheRangeThatFitsTheSignal) {
    struct Row {
        double amplitude;
        std::uint16_t start, settled;
    };
    const Row rows[] = {{3.0, 6, 8}, {0.05, 6, 3}, {0.5, 6, 6}, {30.0, 9, 11}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.amplitude);
        ROVAD50& e = BroughtUp();
        Signal(1, sim::Waveform::Kind::Sine, r.amplitude, 10e3);
        e.SetmMeasureMode(mCh1);
        e.SetrSampleFreq(1e6);
        e.FCh1Range = r.start;
        e.bCh1AutoRanging = true;
        std::vector<std::uint16_t> ranges;
        for (int k = 0; k < 8; ++k) {
            ASSERT_TRUE(e.MeasureOnce());
            ranges.push_back(e.FCh1Range);
        }
        EXPECT_EQ(ranges.back(), r.settled);
        EXPECT_EQ(ranges[ranges.size() - 2], r.settled) << "settled for good";
        EXPECT_EQ(bus().Card(0).FrontEnds().Channel(1).FullScale(), double(e.FSensitivities[r.settled]));
    }
}

// Interleaved at 100 MHz, the merged record of channel 1 alternates the two converters, which
// sample half a period apart: on the rising side of a triangle every sample is higher than the
// one before.
TEST_F(MeasuringTest, InterleavedRecordAlternatesTheConverters) {
    ROVAD50& e = BroughtUp();
    Signal(1, sim::Waveform::Kind::Triangle, 0.7, 1e6);  // 224 codes in 50 samples
    e.SetmMeasureMode(mCh1);
    e.SetrSampleFreq(100e6);
    ASSERT_TRUE(e.FInterleaved);
    ASSERT_TRUE(e.MeasureOnce());
    const std::int32_t pre = e.lPreSamples;  // the trigger, on the rising side
    int rises = 0;
    for (std::int32_t i = pre - 15; i < pre + 15; ++i) rises += e.FRecord1[i + 1] > e.FRecord1[i];
    EXPECT_EQ(rises, 30);
    EXPECT_GT(e.FRecord1[pre + 15] - e.FRecord1[pre - 15], 100 * 256);
}

// A card that stops answering ends the measurement without a record: a card that has gone
// (every read 0xFF) at the first status read that shows it, wherever the measurement was; one
// that stays busy after a forced trigger within a bounded number of polls. With no time-out a
// card that has gone is not waited for either.
TEST_F(MeasuringTest, CardThatStopsAnsweringEndsTheMeasurement) {
    // A record taken at once is read out the same way every time: find where its phases begin.
    ROVAD50& dry = BroughtUp();
    dry.bCh1AutoRanging = dry.bCh2AutoRanging = false;
    dry.SetrTrigTimeOut(0);
    ASSERT_TRUE(dry.MeasureOnce());
    bus().ClearTrace();
    ASSERT_TRUE(dry.MeasureOnce());
    const std::vector<sim::TraceEntry> run = bus().Trace();
    const auto first_data = std::find_if(run.begin(), run.end(), [](const sim::TraceEntry& t) { return t.space == kDataSpace; });
    ASSERT_NE(first_data, run.end());
    const std::int64_t readout = first_data - run.begin();
    const std::int64_t last = std::int64_t(run.size()) - 1;
    ASSERT_EQ(run.back().offset, kRegStatus);  // the read-out ends with a look at the status

    struct Row {
        const char* what;
        bool stuck;
        std::int64_t vanish_after;  // accesses; -1: never
        Extended timeout;
    };
    const Row rows[] = {
        {"stuck busy", true, -1, 1.0L},
        {"gone before the arm", false, 0, 0},
        {"gone before the arm, no time-out", false, 0, -1},
        {"gone during the arm", false, 5, 0},
        {"gone while channel 1 is read", false, readout + 100, 0},
        {"gone just before the last status read", false, last, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ROVAD50& e = BroughtUp();
        e.bCh1AutoRanging = e.bCh2AutoRanging = false;
        e.SetrTrigTimeOut(0);
        ASSERT_TRUE(e.MeasureOnce());  // a first record, taken as the dry run's
        e.SetrTrigTimeOut(r.timeout);
        e.FReprogram = false;
        int ready = 0;
        e.OnMeasurementReady = [&](ROVAD50*) { ++ready; };
        const std::int32_t calculations = e.nCalculations;
        bus().Card(0).stuck_busy = r.stuck;
        if (r.vanish_after >= 0) bus().Card(0).VanishAfter(r.vanish_after);
        bus().ClearTrace();
        EXPECT_FALSE(e.MeasureOnce());
        EXPECT_TRUE(e.FCardSilent);
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(e.nCalculations, calculations);
        EXPECT_FALSE(e.FArmed);
        const std::vector<sim::TraceEntry>& trace = bus().Trace();
        if (r.stuck) {
            EXPECT_LT(trace.size(), 200000u);
        } else {
            // Nothing after the first status read that shows the card has gone.
            const auto gone = std::find_if(trace.begin(), trace.end(), [](const sim::TraceEntry& t) {
                return t.kind == AccessKind::Read && t.space == 0 && t.offset == kRegStatus && t.value == 0xFF;
            });
            ASSERT_NE(gone, trace.end());
            EXPECT_EQ(gone + 1, trace.end());
        }
        bus().Card(0).stuck_busy = false;
        bus().Card(0).vanished = false;
        bus().Card(0).VanishAfter(-1);
        bus().Card(0).ClearViolations();  // a card that went saw its ports read while closed
    }
}

// The polled read-out and the counter run give up on a card that does not answer.
TEST_F(MeasuringTest, ReadOutGivesUpOnACardThatDoesNotAnswer) {
    ROVAD50& e = BroughtUp();
    bus().Card(0).stuck_busy = true;
    bus().ClearTrace();
    EXPECT_FALSE(e.SetReadAddress(100));
    EXPECT_GT(bus().Trace().size(), 10000u);  // it waited its bound, no less
    EXPECT_LT(bus().Trace().size(), 100000u);
    e.AdcStart();
    EXPECT_FALSE(e.AdcGetData());
    EXPECT_FALSE(e.AdcRunning());

    bus().Card(0).stuck_busy = false;
    bus().Card(0).vanished = true;
    e.AdcStart();
    bus().ClearTrace();
    EXPECT_FALSE(e.AdcGetData());
    EXPECT_EQ(bus().Trace().size(), 1u);  // one status read tells
    EXPECT_EQ(e.AdcReady(), 0);
    bus().Card(0).vanished = false;
    bus().Card(0).ClearViolations();
}
