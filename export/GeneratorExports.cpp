// The generator exports (square wave and function generator), the function generator's burst
// mode, and the functions this card does not support. The generator settings are checked and
// kept in the engine's fields; nothing sends them to the card.
#include <cmath>
#include <cstdint>

#include "export/ExportLayer.h"
#include "platform/MessageBox.h"

namespace exportlayer {
namespace {

using engine::Extended;

// The L suffix keeps the lower limit at Extended precision. A caller's double 0.001 lies slightly
// above it, by about 2e-20, so exactly one millihertz is still accepted.
constexpr Extended kMinFuncGenFreq = 0.001L;
constexpr Extended kMaxFuncGenFreq = 2000000;
// An exclusive limit: valid signal types run from 0 to kSignalTypes - 1, and both the setter and
// the getter test with >=.
constexpr std::uint16_t kSignalTypes = MV_FUNCGEN_SIGNAL_TYPES;
constexpr std::int32_t kMemoryEntries = MV_FUNCGEN_MEMORY;

// The function-generator exports: without a generator, stNoGenerator and nothing written.
template <class Body>
std::uint16_t FuncGen(Body&& body) noexcept {
    // Two gates in a fixed order: Status answers stNotInitialised when there is no engine, and
    // only then is the generator flag read. A body therefore runs with both present and need not
    // test either. An exception thrown in it ends at Status as stInvalidValue.
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!e.FHasFuncGen) return stNoGenerator;
        return body(e);
    });
}

}  // namespace
}  // namespace exportlayer

using namespace exportlayer;
using engine::Extended;

extern "C" {

MV2840_API std::uint16_t MV2840_CALL GetSquareWaveGenStatus(void) {
    // The square wave has its own flag, separate from FHasFuncGen, so these three exports use
    // Status or Value directly instead of FuncGen.
    return Status([](ROVAD50& e) -> std::uint16_t { return e.FHasSquareWaveGen ? stOk : stNoGenerator; });
}

MV2840_API std::int32_t MV2840_CALL GetSquareWaveGenFrequency(void) {
    // Answers from the layer's own copy, not from the engine: the last accepted frequency, or 0
    // after loading. Value still demands an engine, so after ExitInstrument the answer is 0 even
    // though the variable keeps its number.
    return Value<std::int32_t>([](ROVAD50&) { return lSquareWaveFreq; });
}

// A frequency beyond the 32-bit signed range kept by the layer is refused before the function
// generator is touched.
MV2840_API std::uint16_t MV2840_CALL SetSquareWaveGenFrequency(std::uint32_t* frequency) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!e.FHasSquareWaveGen) return stNoGenerator;
        const std::uint32_t f = *frequency;
        // 2147483647 still passes; 2147483648 would turn negative in the signed copy that
        // GetSquareWaveGenFrequency returns.
        if (f > 2147483647u) return stInvalidValue;
        // The preset comes first: should it throw, lSquareWaveFreq and the caller's value keep
        // what they had.
        e.SetSquareWavePreset(Extended(f));
        lSquareWaveFreq = std::int32_t(f);
        *frequency = f;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFunctionGenStatus(void) {
    // The body has nothing to do, because the checks in FuncGen already give the whole answer.
    return FuncGen([](ROVAD50&) -> std::uint16_t { return stOk; });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenMaxAmplitude(double* amplitude) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        *amplitude = double(e.FFuncGenMaxAmplitude);
        return stOk;
    });
}

// Refused whatever the signal type when outside a millihertz to 2 MHz.
MV2840_API std::uint16_t MV2840_CALL SetFuncGenFrequency(double* frequency) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        const Extended f = *frequency;
        // Written as a negated "inside" test so that not a number, which fails every comparison,
        // is refused as well. Both limits are inclusive.
        if (!(f >= kMinFuncGenFreq && f <= kMaxFuncGenFreq)) return stInvalidValue;
        // Widening a double is exact, so an accepted frequency goes back to the caller unchanged.
        // A refused one leaves both the field and the caller's variable alone.
        e.FFuncGenFreq = f;
        *frequency = double(e.FFuncGenFreq);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenFrequency(double* frequency) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        *frequency = double(e.FFuncGenFreq);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetFuncGenAmplitude(double amplitude) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // The magnitude is compared, so the limit holds for both signs and includes the maximum:
        // with a maximum of 10, -10 passes and 10.5 does not. Not a number fails the comparison
        // and is refused.
        if (!(std::fabs(Extended(amplitude)) <= e.FFuncGenMaxAmplitude)) return stInvalidValue;
        e.FFuncGenAmplitude = amplitude;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenAmplitude(double* amplitude) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        *amplitude = double(e.FFuncGenAmplitude);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetFuncGenSignalType(std::uint16_t type) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // The test has to see the full 16-bit value: after the narrowing below, 256 would look
        // like type 0.
        if (type >= kSignalTypes) return stInvalidValue;
        e.FFuncGenSignalType = std::uint8_t(type);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenSignalType(std::uint16_t* type) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // The field is tested again on the way out, so a value outside the valid types gives a
        // status and leaves the caller's variable unwritten.
        if (e.FFuncGenSignalType >= kSignalTypes) return stInvalidValue;
        *type = e.FFuncGenSignalType;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetFuncGenDCOffset(double offset) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // The offset shares the amplitude's limit but is checked on its own; the sum of the two
        // plays no part.
        if (!(std::fabs(Extended(offset)) <= e.FFuncGenMaxAmplitude)) return stInvalidValue;
        e.FFuncGenDCOffset = offset;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenDCOffset(double* offset) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        *offset = double(e.FFuncGenDCOffset);
        return stOk;
    });
}

// Percent at the interface, a fraction in the engine, both ways at 80 bits.
MV2840_API std::uint16_t MV2840_CALL SetFuncGenSymmetry(double symmetry) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // 0 and 100 are both allowed; not a number is refused.
        if (!(symmetry >= 0 && symmetry <= 100)) return stInvalidValue;
        // The cast must come before the division, otherwise the quotient would be rounded to a
        // double first. 25 percent is kept as 0.25, and GetFuncGenSymmetry multiplies it back to
        // 25.
        e.FFuncGenSymmetry = Extended(symmetry) / 100;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenSymmetry(double* symmetry) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        if (!(e.FFuncGenSymmetry >= 0 && e.FFuncGenSymmetry <= 1)) return stInvalidValue;
        *symmetry = double(e.FFuncGenSymmetry * 100);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetFuncGenOutputOn(std::uint16_t on) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // Only 0 and 1 are accepted; any other value leaves the output setting as it was.
        if (on > 1) return stInvalidValue;
        e.FFuncGenOutputOn = on == 1;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetFuncGenOutputOn(std::uint16_t* on) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        *on = e.FFuncGenOutputOn ? 1 : 0;
        return stOk;
    });
}

// Only the shortest of the three waveform lengths fits the memory. A longer one is shown as not
// fitting and refused: the waveform loaded before, its length and its loaded mark stay.
MV2840_API std::uint16_t MV2840_CALL FillFuncGenMemory(std::int32_t length, const std::uint16_t* data) {
    return FuncGen([&](ROVAD50& e) -> std::uint16_t {
        // Only these three lengths pass, which also rules out zero and negative numbers, so the
        // conversion to std::size_t below cannot wrap.
        if (length != MV_WAVEFORM_1K && length != MV_WAVEFORM_64K && length != MV_WAVEFORM_128K)
            return stInvalidValue;
        // Both limits count: the interface's constant and the size the engine's buffer really has.
        // Testing them before the loop keeps the earlier waveform whole on refusal.
        if (length > kMemoryEntries || std::size_t(length) > e.FFuncGenMemory.size()) {
            platform::ShowMessage("not enough memory allocated");
            return stInvalidValue;
        }
        // The caller must supply at least length entries, since the array carries no size of its
        // own. Values are stored as given, without a range check.
        for (std::int32_t i = 0; i < length; ++i) e.FFuncGenMemory[i] = data[i];
        // Length and mark are set only after all samples are in place, so they describe a complete
        // waveform.
        e.FFuncGenMemoryLength = length;
        e.FFuncGenMemoryFilled = true;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL FuncGenBurst(std::int32_t) {
    // Uses Status rather than FuncGen, so another instrument type gets stNotAvailable, never
    // stNoGenerator. The argument is ignored.
    return Status([](ROVAD50& e) -> std::uint16_t { return e.FInstrumentType == 18 ? stOk : stNotAvailable; });
}

// Not supported by this card: each answers stNotAvailable and touches nothing.
MV2840_API std::uint16_t MV2840_CALL SetDigitalOutputs(std::int32_t) {
    // Going through Status keeps one rule for this whole group: after ExitInstrument the answer is
    // stNotInitialised, not stNotAvailable.
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL GetDigitalOutputs(std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL GetDigitalInputValues(std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL GetOneDigitalValue(std::int32_t, std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL GetActiveKiv(std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL SetActiveKiv(std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL SetDACTarn(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}
MV2840_API std::uint16_t MV2840_CALL SetMotorOn(std::int32_t, std::int32_t) {
    return Status([](ROVAD50&) -> std::uint16_t { return stNotAvailable; });
}

}  // extern "C"
