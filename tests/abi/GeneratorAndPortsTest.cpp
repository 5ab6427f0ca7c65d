// The generator exports, the unsupported functions and the port exports through the C interface
// of the simulated library. A card identified as an MV2840 has no generator; a card whose memory
// reads 0xAA 0x51 fails identification and is taken to have a function generator.
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "LibraryFixture.h"

namespace {

// Drives the generator, unsupported and port exports and checks the status each returns, what a
// refused call leaves behind and which messages it shows. The fixture loads the library afresh for
// each test, so a test begins before InitInstrument and chooses its card by poking memory first or
// leaving it alone. Inside a test the library keeps its settings and messages from call to call.
// The tables of cases therefore run in order, and a refused row expects the value of the last
// accepted one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GeneratorTest : public LibraryTest {
protected:
    // The bytes must be in place before InitInstrument, which identifies the card. Bring-up is
    // expected to fail, yet the generator exports answer afterwards. A failing ASSERT here leaves
    // only this helper, not the calling test.
    void WithFunctionGenerator() {
        Poke(0, 4, {0xAA, 0x51});
        ASSERT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
        ASSERT_EQ(MV(GetFunctionGenStatus)(), MV_ST_OK);
    }
    // Starts from -99, so a getter that answers OK without writing is caught by the caller's
    // comparison.
    double Get(std::uint16_t (MV2840_CALL* getter)(double*)) {
        double v = -99;
        EXPECT_EQ(getter(&v), MV_ST_OK);
        return v;
    }
};

// Without a generator every generator export answers 8 and writes nothing.
TEST_F(GeneratorTest, WithoutAGeneratorNothingIsWritten) {
    // The first pass runs before InitInstrument and the second after it. The order matters because
    // the library stays loaded between passes.
    for (bool up : {false, true}) {
        if (up) {
            ASSERT_EQ(InitInstrument(0), MV_ST_OK);
        }
        double d = 5.5;
        std::uint16_t w = 77;
        std::uint32_t f = 1234;
        // Holds only the shortest waveform but is also passed with MV_WAVEFORM_64K, so the call
        // has to be refused before any sample is read.
        const std::vector<std::uint16_t> wave(MV_WAVEFORM_1K, 0x1234);
        // Braced initialisers are evaluated left to right, and the index printed on failure counts
        // in that order: 5 is SetFuncGenFrequency.
        const std::uint16_t got[] = {
            MV(GetSquareWaveGenStatus)(),      MV(SetSquareWaveGenFrequency)(&f),
            MV(GetFunctionGenStatus)(),        MV(GetFuncGenMaxAmplitude)(&d),
            MV(GetFuncGenFrequency)(&d),       MV(SetFuncGenFrequency)(&d),
            MV(GetFuncGenAmplitude)(&d),       MV(SetFuncGenAmplitude)(1),
            MV(GetFuncGenSignalType)(&w),      MV(SetFuncGenSignalType)(1),
            MV(GetFuncGenDCOffset)(&d),        MV(SetFuncGenDCOffset)(1),
            MV(GetFuncGenSymmetry)(&d),        MV(SetFuncGenSymmetry)(50),
            MV(GetFuncGenOutputOn)(&w),        MV(SetFuncGenOutputOn)(1),
            MV(FillFuncGenMemory)(MV_WAVEFORM_1K, wave.data()),
            MV(FillFuncGenMemory)(MV_WAVEFORM_64K, wave.data()),
        };
        for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], MV_ST_NO_GENERATOR) << i;
        // All the double getters share d, so one comparison shows that none of them wrote.
        EXPECT_EQ(d, 5.5);
        EXPECT_EQ(w, 77);
        EXPECT_EQ(f, 1234u);
        // This getter returns the frequency itself and has no status to return, so 0 stands for no
        // generator.
        EXPECT_EQ(MV(GetSquareWaveGenFrequency)(), 0);
        EXPECT_EQ(MV(FuncGenBurst)(0), MV_ST_NOT_AVAILABLE);
        EXPECT_TRUE(Messages().empty());
    }
}

// With a generator: the settings start at 0 (the preset of a successful bring-up never meets a
// generator), then each setting's range, in its units.
TEST_F(GeneratorTest, FunctionGeneratorSettings) {
    WithFunctionGenerator();
    EXPECT_EQ(Get(MV(GetFuncGenMaxAmplitude)), 12.0);
    EXPECT_EQ(Get(MV(GetFuncGenFrequency)), 0.0);
    EXPECT_EQ(Get(MV(GetFuncGenAmplitude)), 0.0);
    std::uint16_t w = 99;
    EXPECT_EQ(MV(GetFuncGenSignalType)(&w), MV_ST_OK);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(Get(MV(GetFuncGenSymmetry)), 0.0);
    EXPECT_EQ(MV(GetFuncGenOutputOn)(&w), MV_ST_OK);
    EXPECT_EQ(w, MV_OFF);
    EXPECT_EQ(MV(GetSquareWaveGenStatus)(), MV_ST_NO_GENERATOR) << "no square-wave generator";
    EXPECT_EQ(MV(FuncGenBurst)(0), MV_ST_NOT_AVAILABLE);

    // Both ends, 0.001 and 2000000, are accepted. 2000000.0000000002 is the next double above the
    // upper end and is already refused. After 3000000 and 0.0005 are refused, the getter still
    // reads 1000000.
    const struct {
        double f;
        std::uint16_t status;
        double after;
    } freqs[] = {{1000000, 0, 1000000}, {3000000, 32, 1000000}, {0.0005, 32, 1000000},
                 {0.001, 0, 0.001},     {2000000, 0, 2000000},  {2000000.0000000002, 32, 2000000},
                 {kNaN, 32, 2000000},   {-1, 32, 2000000}};
    for (const auto& c : freqs) {
        double f = c.f;
        EXPECT_EQ(MV(SetFuncGenFrequency)(&f), c.status) << c.f;
        if (c.status == MV_ST_OK) {
            EXPECT_EQ(f, c.after);
        } else {
            // NaN never equals itself, so the NaN row needs the isnan test.
            EXPECT_TRUE(f == c.f || (std::isnan(f) && std::isnan(c.f))) << "refused: not written back";
        }
        EXPECT_EQ(Get(MV(GetFuncGenFrequency)), c.after) << c.f;
    }

    // Amplitude and DC offset: magnitude up to 12 V, sign kept.
    using Setter = std::uint16_t (MV2840_CALL*)(double);
    using Getter = std::uint16_t (MV2840_CALL*)(double*);
    const std::pair<Setter, Getter> volts[] = {{MV(SetFuncGenAmplitude), MV(GetFuncGenAmplitude)},
                                               {MV(SetFuncGenDCOffset), MV(GetFuncGenDCOffset)}};
    // The two ranges are checked separately: the offset pass accepts 12 V while the amplitude is
    // still 0.25 V from the pass before.
    for (const auto& [set, get] : volts) {
        const struct {
            double v;
            std::uint16_t status;
            double after;
        } cases[] = {{-12, 0, -12}, {12.5, 32, -12}, {12, 0, 12}, {-12.000000000000002, 32, 12},
                     {kNaN, 32, 12}, {0.25, 0, 0.25}};
        // -12.000000000000002 is the first double beyond -12, so its refusal shows that the limit
        // has no tolerance. It leaves the 12 of the row before.
        for (const auto& c : cases) {
            EXPECT_EQ(set(c.v), c.status) << c.v;
            EXPECT_EQ(Get(get), c.after) << c.v;
        }
    }

    // Symmetry in percent, kept as a fraction at 80 bits: 7 % reads back as exactly 7 (in
    // doubles 7 / 100 * 100 is 7.000000000000001).
    const struct {
        double pct;
        std::uint16_t status;
        double after;
    } sym[] = {{25, 0, 25}, {101, 32, 25}, {-1, 32, 25}, {kNaN, 32, 25}, {7, 0, 7},
               {100, 0, 100}, {0, 0, 0}, {57, 0, 57}};
    // 57 errs the other way from 7: in doubles 57 / 100 * 100 falls just below 57. Both ends, 0
    // and 100, are accepted.
    for (const auto& c : sym) {
        EXPECT_EQ(MV(SetFuncGenSymmetry)(c.pct), c.status) << c.pct;
        EXPECT_EQ(Get(MV(GetFuncGenSymmetry)), c.after) << c.pct;
    }

    // Signal type and output switch: 16-bit codes.
    const struct {
        std::uint16_t (MV2840_CALL* set)(std::uint16_t);
        std::uint16_t (MV2840_CALL* get)(std::uint16_t*);
        // The lowest refused code; codes from 0 up to one less are accepted.
        std::uint16_t first_bad;
    } codes[] = {{MV(SetFuncGenSignalType), MV(GetFuncGenSignalType), MV_FUNCGEN_SIGNAL_TYPES},
                 {MV(SetFuncGenOutputOn), MV(GetFuncGenOutputOn), 2}};
    for (const auto& c : codes) {
        for (std::uint16_t v = 0; v < c.first_bad; ++v) {
            EXPECT_EQ(c.set(v), MV_ST_OK) << v;
            EXPECT_EQ(c.get(&w), MV_ST_OK);
            EXPECT_EQ(w, v);
        }
        // 0x100 has a zero low byte, so a check of that byte alone would take it for code 0. Each
        // refusal leaves first_bad - 1, the last code set by the loop above.
        for (std::uint16_t v : {c.first_bad, std::uint16_t(0x100), std::uint16_t(0xFFFF)}) {
            EXPECT_EQ(c.set(v), MV_ST_INVALID_VALUE) << v;
            EXPECT_EQ(c.get(&w), MV_ST_OK);
            EXPECT_EQ(w, c.first_bad - 1);
        }
    }
    EXPECT_TRUE(Messages().empty());
}

// Only the shortest waveform fits the memory; the longer ones are shown as not fitting and
// refused, the others are not lengths at all.
TEST_F(GeneratorTest, WaveformLengths) {
    WithFunctionGenerator();
    // Sized for the longest waveform, so the 64K and 128K rows pass a buffer as long as they
    // claim.
    const std::vector<std::uint16_t> wave(MV_WAVEFORM_128K, 0xBEEF);
    const struct {
        std::int32_t length;
        std::uint16_t status;
        bool message;
    } cases[] = {{MV_WAVEFORM_1K, 0, false},    {2048, 32, false},         {MV_WAVEFORM_64K, 32, true},
                 {MV_WAVEFORM_128K, 32, true},  {MV_FUNCGEN_MEMORY, 32, false}, {0, 32, false},
                 {-1024, 32, false},            {1023, 32, false}};
    // Messages pile up over the rows, so the expected total is carried along: 0 after 2048, 1
    // after 64K, 2 from 128K to the end.
    std::size_t shown = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(MV(FillFuncGenMemory)(c.length, wave.data()), c.status) << c.length;
        const auto texts = Messages();
        if (c.message) {
            ++shown;
            // Fatal, because back() on an empty vector is undefined.
            ASSERT_EQ(texts.size(), shown) << c.length;
            EXPECT_EQ(texts.back(), "not enough memory allocated");
        }
        EXPECT_EQ(texts.size(), shown) << c.length;
    }
}

TEST_F(GeneratorTest, UnsupportedFunctionsAnswerNotAvailable) {
    ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    // Drops whatever bring-up traced, so the count at the end covers only the calls below.
    SimTraceClear();
    for (std::int32_t a : {0, 1, -1, 0x7FFFFFFF}) {
        const std::uint16_t got[] = {
            MV(SetDigitalOutputs)(a),     MV(GetDigitalOutputs)(a), MV(GetDigitalInputValues)(a),
            MV(GetOneDigitalValue)(a, a), MV(GetActiveKiv)(a),      MV(SetActiveKiv)(a),
            MV(SetDACTarn)(a, a, a, a),   MV(SetMotorOn)(a, a),
        };
        for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], MV_ST_NOT_AVAILABLE) << i << " " << a;
    }
    EXPECT_EQ(SimTraceCount(), 0u) << "no card access";
}

// The simulated variant's ports are the virtual card's port space, never the machine's.
TEST_F(GeneratorTest, PortsReachTheVirtualPortSpace) {
    // No InitInstrument in this test: the ports answer without bring-up.
    auto set_port = Fn<decltype(::SimSetPort)>("SimSetPort");
    auto get_port = Fn<decltype(::SimGetPort)>("SimGetPort");
    for (std::uint16_t port : {0x0000, 0x0080, 0x0378, 0xFFFF}) EXPECT_EQ(MV(InPort)(port), MV_PORT_NO_ACCESS);
    const struct {
        std::uint16_t port;
        std::uint8_t value;
    } cases[] = {{0x0378, 0x5A}, {0x0000, 0x00}, {0xFFFF, 0x81}, {0x0080, 0xFF}, {0x0379, 0x01}};
    for (const auto& c : cases) {
        MV(OutPort)(c.port, c.value);
        // Reading through the control interface as well shows that the byte reached the virtual
        // card; InPort alone could merely agree with OutPort.
        EXPECT_EQ(get_port(c.port), c.value) << c.port;
        EXPECT_EQ(MV(InPort)(c.port), c.value) << c.port;
    }
    EXPECT_EQ(MV(InPort)(0x0377), 0xFF) << "a neighbour stays as it was";
    // The opposite direction: a byte placed by the simulator is seen by InPort.
    set_port(0x02F8, 0x42);
    EXPECT_EQ(MV(InPort)(0x02F8), 0x42);
    // The reset clears both kinds of byte, the one written through OutPort and the one placed by
    // SimSetPort.
    SimReset();
    EXPECT_EQ(MV(InPort)(0x0378), 0xFF);
    EXPECT_EQ(MV(InPort)(0x02F8), 0xFF);
}

}  // namespace
