// The acquisition and channel setting exports: measure mode, resolution, record length and
// post-trigger samples, sample frequency, external clock, sensitivity, automatic ranging,
// coupling and DC level. Each checks its arguments, translates the caller's codes and units, and
// writes the engine's property through its setter.
#include <cmath>
#include <cstdint>

#include "export/ExportLayer.h"

namespace exportlayer {
namespace {

constexpr std::uint32_t kLongestRecord = MV_MAX_RECORD_REQUEST;
constexpr int kListEntries = MV_LIST_ENTRIES;

bool ValidChannel(std::uint8_t channel) { return channel == 1 || channel == 2; }

engine::Extended Sensitivity(const ROVAD50& e, std::uint8_t channel) {
    return channel == 1 ? e.rCh1Sens() : e.rCh2Sens();
}

// The external clock needs instrument type 18 with a clock of at least 50 MHz.
bool ExternalClockOffered(const ROVAD50& e) {
    return e.FInstrumentType == 18 && e.FMaxSampleFreq >= 50000000.0L;
}

}  // namespace
}  // namespace exportlayer

using namespace exportlayer;
using engine::Extended;

extern "C" {

MV2840_API std::uint16_t MV2840_CALL GetMeasureMode(std::uint8_t* mode) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (e.mMeasureMode > engine::mXY) return stInvalidValue;
        *mode = std::uint8_t(e.mMeasureMode);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetMeasureMode(std::uint8_t mode) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (mode > engine::mXY) return stInvalidValue;
        e.SetmMeasureMode(engine::TMeasureMode(mode));
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetResolution(std::uint8_t* resolution) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        *resolution = std::uint8_t(e.FResolution & 0xFF);
        return stOk;
    });
}

// The engine offers one resolution; selecting it selects the default, whatever was asked.
MV2840_API std::uint16_t MV2840_CALL SetResolution(std::uint8_t resolution) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        for (std::int32_t i = 0; i < e.FNrOfResolutions; ++i) {
            if (e.GetResolutionByIndex(i) == resolution) {
                e.SelectDefaultResolution();
                return stOk;
            }
        }
        return stInvalidValue;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetAvailableResolutions(double* resolutions) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        double list[kListEntries] = {};
        for (std::int32_t i = 0; i < e.FNrOfResolutions && i < kListEntries; ++i)
            list[i] = double(e.GetResolutionByIndex(i));
        for (int i = 0; i < kListEntries; ++i) resolutions[i] = list[i];
        return stOk;
    });
}

MV2840_API std::int32_t MV2840_CALL GetRecordLength(void) {
    return Value<std::int32_t>([](ROVAD50& e) { return e.lRecordLength; });
}

MV2840_API std::uint16_t MV2840_CALL SetRecordLength(std::uint32_t length) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (length > kLongestRecord) return stInvalidValue;
        if (length < std::uint32_t(e.lPostSamples)) return stInvalidValue;
        e.SetlRecordLength(std::int32_t(length));
        return stOk;
    });
}

MV2840_API std::int32_t MV2840_CALL GetPostSamples(void) {
    return Value<std::int32_t>([](ROVAD50& e) { return e.lPostSamples; });
}

MV2840_API std::uint16_t MV2840_CALL SetPostSamples(std::uint32_t samples) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (samples > std::uint32_t(e.lRecordLength)) return stInvalidValue;
        e.SetlPostSamples(std::int32_t(samples));
        return stOk;
    });
}

MV2840_API std::int32_t MV2840_CALL GetMaxRecordLength(void) {
    return Value<std::int32_t>([](ROVAD50& e) { return e.FMaxRecordLength; });
}

MV2840_API std::int32_t MV2840_CALL GetSampleFrequency(void) {
    return Value<std::int32_t>([](ROVAD50& e) { return engine::RoundToInt32(e.rSampleFreq()); });
}

// No range check: the engine makes what its clock can, or ignores 0, and the caller learns the
// result from the value written back.
MV2840_API std::uint16_t MV2840_CALL SetSampleFrequency(std::uint32_t* frequency) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        e.SetrSampleFreq(Extended(*frequency));
        *frequency = std::uint32_t(engine::RoundToInt32(e.rSampleFreq()));
        return stOk;
    });
}

MV2840_API std::int32_t MV2840_CALL GetMaxSampleFrequency(void) {
    return Value<std::int32_t>([](ROVAD50& e) { return engine::RoundToInt32(e.GetMaxFreqByIndex(1)); });
}

MV2840_API std::uint16_t MV2840_CALL GetExternalClock(std::uint16_t* on) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ExternalClockOffered(e)) {
            *on = 0;
            return stNotAvailable;
        }
        *on = e.bExternalClock ? 1 : 0;
        return stOk;
    });
}

// Every path goes through the setter: a refused request switches the external clock off.
MV2840_API std::uint16_t MV2840_CALL SetExternalClock(std::uint16_t on) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ExternalClockOffered(e)) {
            e.SetbExternalClock(false);
            return stNotAvailable;
        }
        if (on > 1) {
            e.SetbExternalClock(false);
            return stInvalidValue;
        }
        e.SetbExternalClock(on == 1);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetSensitivity(std::uint8_t channel, double* sensitivity) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        *sensitivity = double(Sensitivity(e, channel));
        return stOk;
    });
}

// The engine picks the nearest range; its full scale goes back to the caller and sets the
// channel's volts per count.
MV2840_API std::uint16_t MV2840_CALL SetSensitivity(std::uint8_t channel, double* sensitivity) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        if (channel == 1)
            e.SetrCh1Sens(*sensitivity);
        else
            e.SetrCh2Sens(*sensitivity);
        const double chosen = double(Sensitivity(e, channel));
        *sensitivity = chosen;
        (channel == 1 ? rCh1VoltsPerCount : rCh2VoltsPerCount) = chosen / 32768;
        return stOk;
    });
}

// From the least sensitive selectable range down to the most sensitive one.
MV2840_API std::uint16_t MV2840_CALL GetAvailableSensitivities(double* sensitivities) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        double list[kListEntries] = {};
        const std::int32_t n = e.FNrOfRanges;
        for (std::int32_t i = 0; i < n && i < kListEntries; ++i) list[i] = double(e.GetSensByIndex(n - i));
        for (int i = 0; i < kListEntries; ++i) sensitivities[i] = list[i];
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetAutoRanging(std::uint8_t channel, std::uint8_t* on) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        *on = (channel == 1 ? e.bCh1AutoRanging : e.bCh2AutoRanging) ? 1 : 0;
        return stOk;
    });
}

// The one export that reports two faults at once: a bad channel and a bad value give their sum.
MV2840_API std::uint16_t MV2840_CALL SetAutoRanging(std::uint8_t channel, std::uint8_t on) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        std::uint16_t status = on <= 1 ? stOk : stInvalidValue;
        if (channel == 1) {
            if (status == stOk) e.SetbCh1AutoRanging(on == 1);
        } else if (channel == 2) {
            if (status == stOk) e.SetbCh2AutoRanging(on == 1);
        } else {
            status = std::uint16_t(status + stInvalidChannel);
        }
        return status;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetCoupling(std::uint8_t channel, std::uint8_t* coupling) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        const engine::TCouplingType c = channel == 1 ? e.ctCh1Coupling : e.ctCh2Coupling;
        if (c != engine::ctAC && c != engine::ctDC) return stInvalidValue;
        *coupling = c == engine::ctAC ? 0 : 1;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetCoupling(std::uint8_t channel, std::uint8_t coupling) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        if (coupling > 1) return stInvalidValue;
        const engine::TCouplingType c = coupling == 0 ? engine::ctAC : engine::ctDC;
        if (channel == 1)
            e.SetctCh1Coupling(c);
        else
            e.SetctCh2Coupling(c);
        return stOk;
    });
}

MV2840_API std::uint32_t MV2840_CALL GetDCLevelStatus(void) {
    return Status([](ROVAD50& e) -> std::uint16_t { return e.FHasDCLevel ? stOk : stNotAvailable; });
}

MV2840_API std::uint16_t MV2840_CALL GetDcLevel(std::uint8_t channel, double* level) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!e.FHasDCLevel) return stNotAvailable;
        if (!ValidChannel(channel)) return stInvalidChannel;
        *level = double(channel == 1 ? e.rCh1DClevel : e.rCh2DClevel);
        return stOk;
    });
}

// The level is compared with twice the 80-bit sensitivity, exactly; the engine then keeps it
// within the DC limit of the range.
MV2840_API std::uint16_t MV2840_CALL SetDcLevel(std::uint8_t channel, double level) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!e.FHasDCLevel) return stNotAvailable;
        if (!ValidChannel(channel)) return stInvalidChannel;
        const Extended s = Sensitivity(e, channel);
        const Extended x = level;
        if (!(x <= 2 * s && x >= -2 * s)) return stInvalidValue;  // not a number fails both
        if (channel == 1)
            e.SetrCh1DClevel(x);
        else
            e.SetrCh2DClevel(x);
        return stOk;
    });
}

}  // extern "C"
