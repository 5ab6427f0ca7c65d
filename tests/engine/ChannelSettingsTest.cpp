// The input channels' settings: a requested sensitivity matched to a range, the DC level held
// within the range's limit, the automatic ranging's guard, and which writes count as changes.
#include "EngineFixture.h"

using namespace engine;

// Both channels, from the default 0.8 V range: the nearest range wins, a tie goes to the more
// sensitive one, the table's ends catch everything beyond them.
TEST_F(EngineTest, SensitivityIsMatchedToTheNearestRange) {
    struct Row {
        Extended request;
        int range;
        bool notifies;
    };
    const Row rows[] = {
        {0.5L, 5, true},    // |0.5 - 0.4| < |0.5 - 0.8|
        {6.0L, 8, true},    // 4 V and 8 V equally near
        {0.01L, 3, true},   // 0.02 V and 0.04 V are never selected
        {0.03L, 3, true},
        {1000.0L, 12, true},
        {0.81L, 6, true},   // the same range again still counts as a change
        {0.8L, 6, false},   // the value the property reads: nothing happens
    };
    for (const Row& row : rows)
        for (int ch = 1; ch <= 2; ++ch) {
            SCOPED_TRACE(testing::Message() << "channel " << ch << ", " << double(row.request) << " V");
            ROVAD50& e = NewEngine();
            const Notes n = Call(e, [&](ROVAD50& x) {
                if (ch == 1)
                    x.SetrCh1Sens(row.request);
                else
                    x.SetrCh2Sens(row.request);
            });
            EXPECT_EQ(ch == 1 ? e.FCh1Range : e.FCh2Range, row.range);
            EXPECT_EQ(ch == 1 ? e.FCh2Range : e.FCh1Range, 6);
            EXPECT_EQ(ch == 1 ? e.FCh1DCLimit : e.FCh2DCLimit, e.FDCLimits[row.range]);
            EXPECT_EQ(n.reprogram, row.notifies);
            EXPECT_EQ(n.calculations, row.notifies ? 1 : 7);
        }
}

TEST_F(EngineTest, DcLevelIsHeldWithinTheRangeLimit) {
    ROVAD50& e = NewEngine();
    // Right after construction the default range's limit applies.
    e.SetrCh1DClevel(5.0L);
    EXPECT_EQ(e.rCh1DClevel, 1.6L);
    e.SetrCh2DClevel(-5.0L);
    EXPECT_EQ(e.rCh2DClevel, -1.6L);

    e.SetrCh1Sens(0.1L);
    e.SetrCh1DClevel(0.5L);
    EXPECT_EQ(e.rCh1DClevel, 0.2L);

    // A level within the old range's limit is clamped again when the range shrinks.
    e.SetrCh2Sens(0.8L);
    e.SetrCh2DClevel(1.0L);
    EXPECT_EQ(e.rCh2DClevel, 1.0L);
    e.SetrCh2Sens(0.2L);
    EXPECT_EQ(e.rCh2DClevel, 0.4L);
    EXPECT_EQ(e.rCh1DClevel, 0.2L);
}

TEST_F(EngineTest, ClampRangeIndexKeepsToTheSelectableRanges) {
    ROVAD50& e = NewEngine();
    const std::pair<std::uint16_t, std::uint16_t> rows[] = {{13, 10}, {0, 1}, {12, 12}, {1, 1}, {200, 10}};
    for (const auto& [in, out] : rows) {
        std::uint16_t index = in;
        e.ClampRangeIndex(index);
        EXPECT_EQ(index, out) << in;
    }
}

// Writing the value a setting already holds is no change: no reprogramming, the averaging
// counter stays. The automatic-ranging switch never notifies, changed or not.
TEST_F(EngineTest, WritesThatChangeNothingAreNotNotified) {
    struct Row {
        const char* what;
        void (*write)(ROVAD50&);
        bool notifies;
    };
    const Row rows[] = {
        {"same sensitivity", [](ROVAD50& e) { e.SetrCh2Sens(e.rCh2Sens()); }, false},
        {"same coupling", [](ROVAD50& e) { e.SetctCh1Coupling(e.ctCh1Coupling); }, false},
        {"other coupling", [](ROVAD50& e) { e.SetctCh2Coupling(ctDC); }, true},
        {"same DC level", [](ROVAD50& e) { e.SetrCh1DClevel(e.rCh1DClevel); }, false},
        {"other DC level", [](ROVAD50& e) { e.SetrCh2DClevel(0.25L); }, true},
        {"auto-ranging off", [](ROVAD50& e) { e.SetbCh1AutoRanging(false); }, false},
        {"auto-ranging on", [](ROVAD50& e) { e.SetbCh2AutoRanging(true); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ROVAD50& e = BroughtUp();
        e.SetbCh1AutoRanging(true);
        e.SetbCh2AutoRanging(false);
        const Notes n = Call(e, row.write);
        EXPECT_EQ(n.reprogram, row.notifies);
        EXPECT_EQ(n.calculations, row.notifies ? 1 : 7);
        EXPECT_TRUE(bus().Trace().empty());  // no setter writes the card
    }
    ROVAD50& e = NewEngine();
    e.SetbCh1AutoRanging(false);
    EXPECT_FALSE(e.bCh1AutoRanging);
    e.SetbCh2AutoRanging(false);
    EXPECT_FALSE(e.bCh2AutoRanging);
}
