// The engine as construction leaves it, without a card.
#include "EngineFixture.h"

using namespace engine;

// Pins the state that the constructor leaves and the setter behaviour that needs no card. No test
// here calls Initialise, so the values are those before bring-up: three sample frequencies
// starting at 50 MHz, where an initialised card gives four starting at 100 MHz. Setter tests go
// through Call, whose calculations value of 7 means the averaging counter was not touched and 1
// that it was restarted.
TEST_F(EngineTest, ConstructionSetsTheDefaultsAndTouchesNoCard) {
    ROVAD50& e = NewEngine();
    EXPECT_EQ(e.rCh1Sens(), 0.8L);
    EXPECT_EQ(e.rCh2Sens(), 0.8L);
    EXPECT_EQ(e.rSampleFreq(), 25000000.0L);
    EXPECT_EQ(e.FRequestedSampleFreq, 25000000.0L);
    EXPECT_FALSE(e.FInterleaved);
    EXPECT_EQ(e.lRecordLength, 512);
    EXPECT_EQ(e.lPreSamples, 256);
    EXPECT_EQ(e.lPostSamples, 256);
    EXPECT_EQ(e.mMeasureMode, mChop);
    EXPECT_EQ(e.FChannelMask, 3);
    EXPECT_EQ(e.rTrigTimeOut, 1.0L);
    EXPECT_EQ(e.nCalculations, 1);
    EXPECT_EQ(e.nAverageNumber, 1);
    EXPECT_EQ(e.FInstrumentType, 13);
    EXPECT_EQ(e.FInstrumentName, "MV2840");
    EXPECT_EQ(e.FCh1DCLimit, 1.6L);
    EXPECT_TRUE(e.bCh1AutoRanging && e.bCh2AutoRanging);
    EXPECT_EQ(e.nCh1TrigLev, 127);
    EXPECT_EQ(e.nCh2TrigHys, 10);
    EXPECT_EQ(e.FNrOfSampleFreqs, 3);
    EXPECT_EQ(e.GetMaxFreqByIndex(1), 50000000.0L);
    EXPECT_EQ(e.GetMaxFreqByIndex(3), 10000000.0L);
    EXPECT_EQ(e.GetMaxFreqByIndex(4), 0.0L);
    // Raised from the start, so tests that watch for a setter raising it must clear it first.
    EXPECT_TRUE(e.FReprogram);
    EXPECT_FALSE(e.FHasFuncGen || e.FHasAnaExtTrigger || e.FHasSquareWaveGen);
    EXPECT_TRUE(e.FHasPxiTrigger && e.FHasDCLevel && e.FUsesHardwareAddress);
    EXPECT_EQ(e.FFuncGenMemoryLength, 1024);
    EXPECT_EQ(e.FCycleTimer->Interval(), 6u);
    EXPECT_FALSE(e.FCycleTimer->Enabled());
    EXPECT_EQ(e.GetCh1Average(1), 0.0L);
    EXPECT_EQ(e.GetCh2Average(65520), 0.0L);
    EXPECT_EQ(e.FCalStep[2][12], 0);
    // Without a card the register primitives do nothing.
    EXPECT_EQ(e.ReadRegister(34), 0);
    e.WriteRegister(1, 0x0F);
    // Destroying the engine before looking at the trace makes the check cover the destructor as
    // well; e must not be used after this.
    engine_.reset();
    EXPECT_TRUE(bus().Trace().empty());
    EXPECT_EQ(bus().OpenHandles(), 0);
}

TEST_F(EngineTest, ConstantPropertiesReadTheirFixedValues) {
    ROVAD50& e = NewEngine();
    EXPECT_EQ(e.Tag(), "nvt");
    EXPECT_EQ(e.Cursor(), "nvt");
    EXPECT_EQ(e.Hint(), "nvt");
    EXPECT_EQ(e.byNrOfGains(), 2);
    EXPECT_EQ(e.byNrOfOffsets(), 2);
    EXPECT_EQ(e.byNrCalChannels(), 8);
}

// The range tables hold the nearest 80-bit values to their decimals.
TEST_F(EngineTest, RangeTablesHoldTheExtendedValues) {
    ROVAD50& e = NewEngine();
    EXPECT_EQ(e.FNrOfRanges, 10);
    // The engine's tables count from 1 and this array from 0, hence k - 1. Doubling is exact in
    // binary, so the DC limits can be compared for equality.
    const long double sens[12] = {0.02L, 0.04L, 0.1L, 0.2L, 0.4L, 0.8L, 2, 4, 8, 20, 40, 80};
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(e.FSensitivities[k], sens[k - 1]) << k;
        EXPECT_EQ(e.FDCLimits[k], 2 * sens[k - 1]) << k;
    }
    // 0.8 has no exact binary form, so the double widened to 80 bits differs from 0.8L. A table
    // filled from double literals would fail here.
    EXPECT_NE(e.FSensitivities[6], 0.8);  // not the double 0.8
    EXPECT_THROW(e.FSensitivities[13], ERangeError);
    EXPECT_THROW(e.FSensitivities[0], ERangeError);
}

// A setter that notifies raises the reprogramming flag but does not fire OnSettingsChanged.
TEST_F(EngineTest, SettersDoNotFireOnSettingsChanged) {
    ROVAD50& e = NewEngine();
    int fired = 0;
    e.OnSettingsChanged = [&](ROVAD50*) { ++fired; };
    // Construction leaves the flag set, so without this the check below would pass even if the
    // setter did nothing.
    e.FReprogram = false;
    e.SettsTriggerSource(tsCh2);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(e.FReprogram);
    EXPECT_EQ(e.FReadoutSource, tsCh2);
}

// The measure mode keeps the channel mask and ends interleaving for modes that use channel 2,
// without asking for reprogramming.
TEST_F(EngineTest, MeasureModeSetterKeepsTheChannelMask) {
    struct Case {
        TMeasureMode mode;
        std::uint8_t mask;
        bool interleaved_after;
    };
    // Bit 0 of the mask stands for channel 1 and bit 1 for channel 2, so mXY gives 3. Interleaving
    // ends just where bit 1 is set: masks 2 and 3.
    const Case cases[] = {{mNone, 0, true}, {mCh1, 1, true}, {mCh2, 2, false}, {mXY, 3, false}};
    for (const Case& c : cases) {
        ROVAD50& e = NewEngine();
        e.FInterleaved = true;
        const Notes n = Call(e, [&](ROVAD50& x) { x.SetmMeasureMode(c.mode); });
        EXPECT_EQ(e.FChannelMask, c.mask) << int(c.mode);
        EXPECT_EQ(e.FInterleaved, c.interleaved_after) << int(c.mode);
        EXPECT_FALSE(n.reprogram);
        EXPECT_EQ(n.calculations, 7);
    }
}

TEST_F(EngineTest, OneShotRestartsTheAveragingBlock) {
    ROVAD50& e = NewEngine();
    Notes n = Call(e, [](ROVAD50& x) { x.SetamAcquisitionMode(amHold); });
    EXPECT_EQ(n.calculations, 7);
    // The counter goes back to 1 without a reprogramming request, unlike the notifying setters,
    // which do both.
    n = Call(e, [](ROVAD50& x) { x.SetamAcquisitionMode(amOneShot); });
    EXPECT_EQ(n.calculations, 1);
    EXPECT_FALSE(n.reprogram);
}
