// The read-out exports on record arrays set by hand: the conversion to volts, the delivered
// length, single samples and their index checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "export/ExportLayer.h"
#include "mv2840.h"

using exportlayer::Instrument;

namespace {

class ReadoutExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Instrument);
        saved_length_ = Instrument->lRecordLength;
        f1_ = exportlayer::rCh1VoltsPerCount;
        f2_ = exportlayer::rCh2VoltsPerCount;
    }
    void TearDown() override {
        Instrument->lRecordLength = saved_length_;
        std::fill(Instrument->FRecord1.data(), Instrument->FRecord1.data() + 132001, std::uint16_t(0x8000));
        std::fill(Instrument->FRecord2.data(), Instrument->FRecord2.data() + 132001, std::uint16_t(0x8000));
        exportlayer::rCh1VoltsPerCount = f1_;
        exportlayer::rCh2VoltsPerCount = f2_;
    }
    std::int32_t saved_length_ = 0;
    double f1_ = 0, f2_ = 0;
};

// Mid-scale is taken as 32767: 0x8000 is +1 count, 0 is -32767 counts and the highest code
// 0xFF00 is +32513 counts, each times the channel's own factor.
TEST_F(ReadoutExports, SamplesConvertAroundThirtyTwoSevenSixtySeven) {
    const double f1 = exportlayer::rCh1VoltsPerCount;
    EXPECT_EQ(f1, 0.8 / 32768);  // the default sensitivity after loading
    exportlayer::rCh2VoltsPerCount = 2.0 / 32768;
    const double f2 = exportlayer::rCh2VoltsPerCount;
    struct Row {
        std::uint16_t sample;
        int counts;
    };
    const Row rows[] = {{0x8000, 1}, {0x0000, -32767}, {0xFF00, 32513}, {0x7F00, -255}, {0x7FFF, 0}};
    Instrument->lRecordLength = int(std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        Instrument->FRecord1[i] = rows[i].sample;
        Instrument->FRecord2[i] = rows[i].sample;
    }
    std::vector<double> ch1(8, 99.0), ch2(8, 99.0);
    ASSERT_EQ(GetMeasurement(ch1.data(), ch2.data()), MV_ST_OK);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].sample);
        EXPECT_EQ(ch1[i], rows[i].counts * f1);
        EXPECT_EQ(ch2[i], rows[i].counts * f2);
        double one1 = 0, one2 = 0;
        ASSERT_EQ(GetOneMeasurement(std::int32_t(i), &one1, &one2), MV_ST_OK);
        EXPECT_EQ(one1, ch1[i]);
        EXPECT_EQ(one2, ch2[i]);
    }
    EXPECT_EQ(ch1[std::size(rows)], 99.0);  // no further than the record length
    EXPECT_EQ(ch2[std::size(rows)], 99.0);
}

// The arrays take lRecordLength samples from index 0; a length of 0 writes nothing; single
// samples outside the record are refused without a write.
TEST_F(ReadoutExports, DeliverTheRecordLengthAndRefuseIndicesOutsideIt) {
    for (std::int32_t i = 0; i < 200; ++i) {
        Instrument->FRecord1[i] = std::uint16_t(i << 8);
        Instrument->FRecord2[i] = std::uint16_t((199 - i) << 8);
    }
    for (std::int32_t length : {0, 1, 100}) {
        SCOPED_TRACE(length);
        Instrument->lRecordLength = length;
        std::vector<std::uint16_t> raw1(201, 7), raw2(201, 7);
        ASSERT_EQ(GetMeasurementRaw(raw1.data(), raw2.data()), MV_ST_OK);
        for (std::int32_t i = 0; i <= 200; ++i) {
            EXPECT_EQ(raw1[i], i < length ? std::uint16_t(i << 8) : 7) << i;
            EXPECT_EQ(raw2[i], i < length ? std::uint16_t((199 - i) << 8) : 7) << i;
        }
        for (std::int32_t index : {-1, length, 132000, 132001, 2147483647}) {
            std::uint16_t r1 = 7, r2 = 7;
            double v1 = 7, v2 = 7;
            EXPECT_EQ(GetOneMeasurementRaw(index, &r1, &r2), MV_ST_INVALID_VALUE) << index;
            EXPECT_EQ(GetOneMeasurement(index, &v1, &v2), MV_ST_INVALID_VALUE) << index;
            EXPECT_EQ(r1 + r2, 14);
            EXPECT_EQ(v1 + v2, 14.0);
        }
    }
    Instrument->lRecordLength = 100;
    std::uint16_t r1 = 0, r2 = 0;
    ASSERT_EQ(GetOneMeasurementRaw(99, &r1, &r2), MV_ST_OK);
    EXPECT_EQ(r1, 99 << 8);
    EXPECT_EQ(r2, 100 << 8);
}

}  // namespace
