// The measuring and read-out exports: the blocking StartMeasurement, the polled ADC_ interface,
// and the copies of the last record as raw samples or volts.
#include <algorithm>
#include <cstdint>

#include "export/ExportLayer.h"

namespace exportlayer {
namespace {

// The samples a read-out export delivers: lRecordLength, within the record arrays.
std::int32_t DeliveredLength(const ROVAD50& e) {
    // A negative length becomes 0, so nothing is copied and no index is inside. The upper limit
    // comes from FRecord1 but is used for both channels, so FRecord2 must be at least as long.
    return std::clamp<std::int32_t>(e.lRecordLength, 0, std::int32_t(e.FRecord1.size()));
}

bool InsideRecord(const ROVAD50& e, std::int32_t index) { return index >= 0 && index < DeliveredLength(e); }

// (s - 32767) counts: mid-scale 0x8000 is +1 count, 0 is -32767.
inline double Volts(std::uint16_t s, double per_count) { return double(std::int32_t(s) - 32767) * per_count; }

// Neither output array carries a size: each must have room for DeliveredLength elements. With a
// sensitivity of 8 the factor is 8 / 32768, so sample 65535 gives 32768 counts, exactly 8 V, and
// sample 0 gives just under 8 V negative.
void CopyVolts(const ROVAD50& e, double* ch1, double* ch2) {
    const std::int32_t n = DeliveredLength(e);
    const std::uint16_t* const r1 = e.FRecord1.data();
    const std::uint16_t* const r2 = e.FRecord2.data();
    const double f1 = rCh1VoltsPerCount, f2 = rCh2VoltsPerCount;
    for (std::int32_t i = 0; i < n; ++i) {
        ch1[i] = Volts(r1[i], f1);
        ch2[i] = Volts(r2[i], f2);
    }
}

// Needs the same room in the caller's arrays as CopyVolts, but leaves the samples as unsigned
// counts.
void CopyRaw(const ROVAD50& e, std::uint16_t* ch1, std::uint16_t* ch2) {
    const std::int32_t n = DeliveredLength(e);
    std::copy_n(e.FRecord1.data(), n, ch1);
    std::copy_n(e.FRecord2.data(), n, ch2);
}

// Recomputes both factors from the ranges now in force, so that later conversions to volts match
// the record.
void FollowSensitivities(ROVAD50& e) {
    rCh1VoltsPerCount = double(e.rCh1Sens()) / 32768;
    rCh2VoltsPerCount = double(e.rCh2Sens()) / 32768;
}

}  // namespace
}  // namespace exportlayer

using namespace exportlayer;

extern "C" {

MV2840_API std::uint16_t MV2840_CALL StartMeasurement(void) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        // stNotInitialised has two causes here: no engine, answered by Status, or an
        // InitInstrument that has not yet succeeded.
        if (!bInitialised) return stNotInitialised;
        // The result is held back so that the factors are refreshed after a failed measurement
        // too.
        const bool measured = e.MeasureOnce();
        FollowSensitivities(e);  // automatic ranging may have changed a range
        return measured ? stOk : stNotAvailable;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetMeasurement(double* ch1, double* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        // Starts no acquisition; it converts whatever the engine's record arrays hold now.
        CopyVolts(e, ch1, ch2);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetOneMeasurement(std::int32_t index, double* ch1, double* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        // Tested before either array is read; a refused index leaves both outputs unwritten. With
        // 1000 samples delivered, 999 is the last valid index.
        if (!InsideRecord(e, index)) return stInvalidValue;
        *ch1 = Volts(e.FRecord1[index], rCh1VoltsPerCount);
        *ch2 = Volts(e.FRecord2[index], rCh2VoltsPerCount);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetMeasurementRaw(std::uint16_t* ch1, std::uint16_t* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        CopyRaw(e, ch1, ch2);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetOneMeasurementRaw(std::int32_t index, std::uint16_t* ch1,
                                                         std::uint16_t* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!InsideRecord(e, index)) return stInvalidValue;
        *ch1 = e.FRecord1[index];
        *ch2 = e.FRecord2[index];
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL ADC_Start(void) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!bInitialised) return stNotInitialised;
        e.AdcStart();
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL ADC_Running(void) {
    // With no engine, or after an exception, the answer is 0, which a polling caller cannot tell
    // from "not running".
    return Value<std::uint16_t>([&](ROVAD50& e) -> std::uint16_t { return e.AdcRunning() ? 1 : 0; });
}

MV2840_API std::uint16_t MV2840_CALL ADC_Abort(void) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!bInitialised) return stNotInitialised;
        e.AdcAbort();
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL ADC_Triggered(void) {
    // Passes the engine's answer on as a number, not a status; 0 also stands for no engine.
    return Value<std::uint16_t>([&](ROVAD50& e) { return e.AdcTriggered(); });
}

MV2840_API std::uint16_t MV2840_CALL ADC_Ready(void) {
    return Value<std::uint16_t>([&](ROVAD50& e) { return e.AdcReady(); });
}

MV2840_API std::uint16_t MV2840_CALL ADC_GetData(std::uint16_t* ch1, std::uint16_t* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        // The engine must deliver its data before the copy; if it does not, the caller's arrays
        // stay untouched.
        if (!e.AdcGetData()) return stNotAvailable;
        CopyRaw(e, ch1, ch2);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL ADC_GetDataVolt(double* ch1, double* ch2) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!e.AdcGetData()) return stNotAvailable;
        // Converts with the stored factors; unlike StartMeasurement, this export does not
        // recompute them itself.
        CopyVolts(e, ch1, ch2);
        return stOk;
    });
}

}  // extern "C"
