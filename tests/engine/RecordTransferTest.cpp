// The record transfer: where the read-out starts in the circular memory, the counter runs that
// position the address counter, the reads of the data ports and how far they reach, the merge of
// the interleaved converters, averaging and the ratings behind the range steps.
#include <algorithm>
#include <cstdint>

#include "engine/CardRegisters.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RegisterWrites.h"

using namespace engine;
using namespace mv2840;
using sim::AccessKind;

namespace {

// Reads of one data port recorded in the trace.
int PortReads(std::uint8_t port) {
    int n = 0;
    for (const sim::TraceEntry& t : sim::Bus().Trace())
        if (t.kind == AccessKind::Read && t.space == kDataSpace && t.offset == DataPortOffset(port)) ++n;
    return n;
}

}  // namespace

// The start and pad arithmetic: a record that fits before the end address, one that reaches back
// past address 0 on a memory that has or has not wrapped, and the longest read-out.
TEST_F(EngineTest, ReadoutWindowFindsTheRecordInTheCircularMemory) {
    struct Row {
        std::int32_t pos, latency, length;
        bool wrapped;
        std::uint16_t start;
        std::int32_t pad;
    };
    const Row rows[] = {
        {526, 13, 512, false, 0, 0},         // pos - D - 1 = RL: the record starts at address 0
        {527, 13, 512, false, 1, 0},
        {100, 13, 512, false, 65110, 426},   // not wrapped: the part before address 0 is padded
        {100, 13, 512, true, 65110, 0},
        {525, 13, 512, false, 65535, 1},
        {65535, 13, 65520, false, 1, 0},
        {0, 5, 65520, false, 10, 65526},     // the longest read-out stays within 16 bits
        {0, 13, 0, true, 65522, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "pos " << r.pos << " D " << r.latency << " RL " << r.length
                                        << (r.wrapped ? " wrapped" : ""));
        const ROVAD50::TReadoutWindow w = ROVAD50::ReadoutWindow(r.pos, r.latency, r.length, r.wrapped);
        EXPECT_EQ(w.Start, r.start);
        EXPECT_EQ(w.Pad, r.pad);
    }
}

// The counter run ends at the address asked for: it counts a - 2 samples at 50 MHz, at least one;
// address 0 is reached by returning the counter to 0.
TEST_F(EngineTest, SetReadAddressRunsTheCounterAtFiftyMegahertz) {
    struct Row {
        std::uint16_t address;
        int count;  // post-trigger count of the run; 0: no run
    };
    const Row rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {100, 98}, {65535, 65533}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        ROVAD50& e = BroughtUp();
        bus().ClearTrace();
        ASSERT_TRUE(e.SetReadAddress(r.address));
        const std::vector<RegWrite> writes = RegisterWrites();
        if (r.count == 0) {
            EXPECT_EQ(writes, (std::vector<RegWrite>{{kRegStrobe, 0x04}, {kRegStrobe, 0x00}}));
            continue;
        }
        const std::vector<RegWrite> head(writes.begin(), writes.begin() + 3);
        EXPECT_EQ(head, (std::vector<RegWrite>{{kRegAcqControl, 0x01},
                                               {kRegPostCountLow, r.count & 0xFF},
                                               {kRegPostCountHigh, r.count >> 8}}));
        const std::vector<RegWrite> tail(writes.end() - 6, writes.end());
        EXPECT_EQ(tail, (std::vector<RegWrite>{{kRegTriggerMode, 3}, {kRegStrobe, 0x56}, {kRegStrobe, 0x46},
                                               {kRegStrobe, 0x00}, {kRegAcqControl, 0xA1},
                                               {kRegAcqControl, 0xA3}}));
        EXPECT_EQ(bus().Card(0).Acquisition().Clock().rate, 50e6);
        EXPECT_EQ(bus().Card(0).Acquisition().PostTriggerCount(), r.count);
    }
}

// Every read-out takes two samples more than the record, no more than the read buffer holds, and
// leaves the rest of the record arrays alone; a channel outside the measure mode is not read.
TEST_F(EngineTest, ReadoutReachesNoFurtherThanTheBufferAndTheMemory) {
    struct Row {
        TMeasureMode mode;
        std::int32_t length;
        int reads1, reads2;  // bytes read from data ports 33 and 32
    };
    const Row rows[] = {
        {mChop, 512, 514, 514},     {mCh1, 512, 514, 0},          {mCh2, 1000, 0, 1002},
        {mNone, 512, 0, 0},         {mChop, 65520, 65522, 65522}, {mChop, 132000, 65522, 65522},
        {mChop, 0, 2, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " RL " << r.length);
        ROVAD50& e = BroughtUp();
        e.SetmMeasureMode(r.mode);
        e.lRecordLength = r.length;
        const std::uint16_t marker = 0x1234;
        std::fill(e.FRecord1.data(), e.FRecord1.data() + e.FRecord1.size(), marker);
        std::fill(e.FRecord2.data(), e.FRecord2.data() + e.FRecord2.size(), marker);
        bus().ClearTrace();
        ASSERT_TRUE(e.TransferRecord());
        EXPECT_EQ(PortReads(kDataPortCh1), r.reads1);
        EXPECT_EQ(PortReads(kDataPortCh2), r.reads2);
        // Entries up to index 65520 that the read-out reached were written; none beyond.
        for (auto [record, reads] : {std::pair{&e.FRecord1, r.reads1}, std::pair{&e.FRecord2, r.reads2}}) {
            const std::int32_t written = std::min(reads, 65521);
            const std::uint16_t* data = record->data();
            EXPECT_EQ(std::count(data, data + written, marker), 0);
            EXPECT_EQ(std::count(data + written, data + record->size(), marker),
                      std::int64_t(record->size()) - written);
        }
    }
}

// Interleaved, the merged record alternates converter 1 and 2 from sample lPreSamples / 2 + 1
// on, with converter 2's sample lPreSamples / 2 at index 0.
TEST_F(EngineTest, InterleavedConvertersAreMergedConverterOneFirst) {
    ROVAD50& e = NewEngine();
    e.lPreSamples = 256;
    for (std::int32_t i = 0; i <= 1000; ++i) {
        e.FInterleaveA[i] = std::uint16_t(10000 + i);
        e.FInterleaveB[i] = std::uint16_t(20000 + i);
    }
    e.MergeInterleaved();
    EXPECT_EQ(e.FRecord1[0], 20128);
    EXPECT_EQ(e.FRecord1[1], 10129);
    EXPECT_EQ(e.FRecord1[2], 20129);
    EXPECT_EQ(e.FRecord1[511], 10384);
    EXPECT_EQ(e.FRecord1[512], 20384);
    EXPECT_EQ(e.FRecord1[513], 10385);
    EXPECT_EQ(e.FRecord1[514], 20385);
    EXPECT_EQ(e.FRecord1[515], 0x8000);  // beyond RL / 2 + 1 pairs nothing is merged
}

// The running mean: the second record of a block weighs one half. The first sample of the record
// is not averaged; with nAverageNumber 1 neither array is touched. Outside 1 to 65520 the
// accessors read mid-scale and ignore writes.
TEST_F(EngineTest, RecordsAreAveragedOverTheBlock) {
    ROVAD50& e = BroughtUp();
    e.SetmMeasureMode(mCh1);
    // The virtual card reports an end address of 0 on a memory that has not wrapped, so the whole
    // read-out is padded to mid-scale, 32768.
    for (std::int32_t t = 1; t <= 65520; ++t) e.SetCh1Average(t, 1000.0f);
    e.nAverageNumber = 1;
    ASSERT_TRUE(e.TransferRecord());
    EXPECT_EQ(e.GetCh1Average(1), 1000.0L);
    EXPECT_EQ(e.FRecord1[1], 0x8000);

    e.nAverageNumber = 2;
    e.nCalculations = 2;
    ASSERT_TRUE(e.TransferRecord());
    EXPECT_EQ(e.FRecord1[0], 0x8000);
    for (std::int32_t t : {1, 256, 512}) {
        EXPECT_EQ(e.FRecord1[t], 16884) << t;
        EXPECT_EQ(e.GetCh1Average(t), 16884.0L) << t;
    }
    EXPECT_EQ(e.GetCh1Average(513), 1000.0L);
    EXPECT_EQ(e.GetCh2Average(1), 0.0L);  // channel 2 was not read

    e.nCalculations = 1;  // a new block starts afresh
    ASSERT_TRUE(e.TransferRecord());
    EXPECT_EQ(e.GetCh1Average(100), 32768.0L);

    e.SetCh1Average(0, 5.0f);
    e.SetCh2Average(65521, 5.0f);
    EXPECT_EQ(e.GetCh1Average(0), 32768.0L);
    EXPECT_EQ(e.GetCh2Average(65521), 32768.0L);
    EXPECT_EQ(e.GetCh2Average(65520), 0.0L);
}

// The ratings of a record against the clip limits and the band, strictly at both ends.
TEST_F(EngineTest, RecordsAreRatedAgainstClipAndBandLimits) {
    ROVAD50& e = NewEngine();
    RangeLimits.BandHigh[1] = 48332;
    RangeLimits.BandLow[1] = 17204;
    struct Row {
        const char* what;
        std::uint16_t low, high;  // the record's extremes
        bool clipped, in_band;
    };
    const Row rows[] = {
        {"within 0x8000 +- 1000", 0x8000 - 1000, 0x8000 + 1000, false, true},
        {"touching the band", 17204, 40000, false, false},
        {"just inside the band", 17205, 48331, false, true},
        {"at the clip limit", 0x0300, 0xFD00, false, false},
        {"above the clip limit", 0x8000, 0xFD01, true, false},
        {"below the clip limit", 0x02FF, 0x8000, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::fill(e.FRecord1.data(), e.FRecord1.data() + 600, std::uint16_t(0x8000));
        e.FRecord1[3] = r.low;
        e.FRecord1[512] = r.high;
        e.FRecord1[513] = 0xFFFF;  // beyond the record: not rated
        const ROVAD50::TRatings rating = e.RateRecord(1, e.FRecord1, 512);
        EXPECT_EQ(rating.Clipped, r.clipped);
        EXPECT_EQ(rating.InBand, r.in_band);
    }
}
