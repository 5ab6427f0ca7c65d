// The trigger setting exports: source, kind ("mode" for the caller), level and hysteresis in
// volts, time-out in milliseconds, PXI trigger lines. The engine keeps levels and hysteresis as
// byte codes relative to the channel's sensitivity: level = S * (code - 127) / 128, hysteresis
// = S * code / 128.
#include <cmath>
#include <cstdint>
#include <string>

#include "export/ExportLayer.h"
#include "platform/MessageBox.h"

namespace exportlayer {
namespace {

using engine::Extended;
using engine::TTrigKind;
using engine::TTrigSource;

bool ValidChannel(std::uint8_t channel) { return channel == 1 || channel == 2; }

Extended Sensitivity(const ROVAD50& e, std::uint8_t channel) {
    return channel == 1 ? e.rCh1Sens() : e.rCh2Sens();
}

// The caller's source codes 0 to 8, in code order.
constexpr TTrigSource kSources[] = {engine::tsCh1, engine::tsCh2,   engine::tsExternal,
                                    engine::tsAnd, engine::tsOr,    engine::tsNoTrig,
                                    engine::tsPxiExt, engine::tsXor, engine::tsAnaExt};
constexpr int kSourceCodes = sizeof kSources / sizeof kSources[0];

bool SourceOffered(const ROVAD50& e, TTrigSource s) {
    switch (s) {
        case engine::tsCh2: return e.FNrOfChannels > 1;
        case engine::tsExternal: return e.FHasExtTrigger;
        case engine::tsAnd:
        case engine::tsOr: return e.FHasAndOrTrigger;
        case engine::tsPxiExt: return e.FHasPxiTrigger;
        case engine::tsXor: return e.FHasXorTrigger;
        case engine::tsAnaExt: return e.FHasAnaExtTrigger;
        default: return true;  // channel 1, no trigger
    }
}

// The kinds with a code are tkRising to tkTVFieldEven, codes 0 to 6.
constexpr int kKindCodes = engine::tkTVFieldEven + 1;

bool KindOffered(const ROVAD50& e, TTrigKind k) {
    switch (k) {
        case engine::tkInWindow:
        case engine::tkOutWindow: return e.FHasWindowTrigger;
        case engine::tkTVLine: return e.FHasTVLineTrigger;
        case engine::tkTVFieldOdd:
        case engine::tkTVFieldEven: return e.FHasTVFieldTrigger;
        default: return true;
    }
}

// The channel's level in volts: S * (code - 127) / 128, at 80 bits, delivered as a double.
double TriggerLevelVolts(const ROVAD50& e, std::uint8_t channel) {
    const std::uint8_t code = channel == 1 ? e.nCh1TrigLev : e.nCh2TrigLev;
    return double(Sensitivity(e, channel) * (Extended(code) - 127) / 128);
}

// A code clamped to a byte; a value that is not a number becomes `nan_code`.
template <class Float>
std::uint8_t ByteCode(Float x, std::uint8_t nan_code) {
    if (std::isnan(x)) return nan_code;
    if (x < 0) return 0;
    if (x > 255) return 255;
    return std::uint8_t(x);
}

}  // namespace
}  // namespace exportlayer

using namespace exportlayer;
using engine::Extended;

extern "C" {

// The message comes first, for every code, valid or not.
MV2840_API std::uint16_t MV2840_CALL SetTriggerSource(std::uint8_t source) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        const char* name = source == 0 ? "ltsCh1" : source == 1 ? "ltsCh2" : "??????";
        platform::ShowMessage(std::string("DLL-> SetTriggerSource( ") + name + " )");
        if (source >= kSourceCodes) return stInvalidValue;
        const engine::TTrigSource s = kSources[source];
        if (!SourceOffered(e, s)) return stNotAvailable;
        e.SettsTriggerSource(s);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetTriggerSource(std::uint8_t* source) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        for (int code = 0; code < kSourceCodes; ++code) {
            if (kSources[code] == e.tsTriggerSource) {
                *source = std::uint8_t(code);
                return stOk;
            }
        }
        return stInvalidValue;  // tsNeverTrig has no code
    });
}

MV2840_API std::uint16_t MV2840_CALL SetTriggerMode(std::uint8_t mode) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (mode >= kKindCodes) return stInvalidValue;
        const auto k = engine::TTrigKind(mode);
        if (!KindOffered(e, k)) return stNotAvailable;
        e.SettkTriggerKind(k);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetTriggerMode(std::uint8_t* mode) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (e.tkTriggerKind >= kKindCodes) return stInvalidValue;
        *mode = std::uint8_t(e.tkTriggerKind);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetTriggerLevel(std::uint8_t channel, double* level) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        *level = TriggerLevelVolts(e, channel);
        return stOk;
    });
}

// Checked and converted at 80 bits against the engine's sensitivity.
MV2840_API std::uint16_t MV2840_CALL SetTriggerLevel(std::uint8_t channel, double level) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        const Extended s = Sensitivity(e, channel);
        const Extended x = level;
        if (!(x >= -s && x <= s)) return stInvalidValue;  // not a number fails both
        const std::uint8_t code = ByteCode(std::nearbyintl(x / s * 128) + 127, std::uint8_t(127));
        if (channel == 1)
            e.SetnCh1TrigLev(code);
        else
            e.SetnCh2TrigLev(code);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetTriggerHys(std::uint8_t channel, double* hysteresis) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        const std::uint8_t code = channel == 1 ? e.nCh1TrigHys : e.nCh2TrigHys;
        *hysteresis = double(Sensitivity(e, channel) * Extended(code) / 128);
        return stOk;
    });
}

// Checked and converted in doubles: the sensitivity and the level as the caller sees them. Each
// step is stored in a double, so that a processor that keeps wider intermediates rounds alike.
// A hysteresis that is not a number passes the checks and is stored as code 0.
MV2840_API std::uint16_t MV2840_CALL SetTriggerHys(std::uint8_t channel, double hysteresis) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (!ValidChannel(channel)) return stInvalidChannel;
        const volatile double s = double(Sensitivity(e, channel));
        const volatile double l = TriggerLevelVolts(e, channel);
        const volatile double below = l - hysteresis;
        const volatile double above = l + hysteresis;
        bool refused = false;
        switch (e.tkTriggerKind) {
            case engine::tkRising: refused = below < -s; break;
            case engine::tkFalling: refused = above > s; break;
            case engine::tkInWindow:
            case engine::tkOutWindow: refused = below < -s && hysteresis < 0; break;
            default: refused = true; break;
        }
        if (refused) return stInvalidValue;
        const volatile double scaled = hysteresis / s * 128;
        const std::uint8_t code = ByteCode(std::nearbyint(double(scaled)), std::uint8_t(0));
        if (channel == 1)
            e.SetnCh1TrigHys(code);
        else
            e.SetnCh2TrigHys(code);
        return stOk;
    });
}

// Milliseconds at the interface, seconds in the engine; all bits set means no time-out (-1 s).
MV2840_API std::uint32_t MV2840_CALL GetTriggerTimeOut(void) {
    return Value<std::uint32_t>([](ROVAD50& e) -> std::uint32_t {
        if (e.rTrigTimeOut == -1) return MV_NO_TIMEOUT;
        const Extended ms = std::nearbyintl(e.rTrigTimeOut * 1000);
        if (!(ms >= -2147483648.0L && ms <= 4294967295.0L)) throw engine::ERangeError("time-out out of range");
        return std::uint32_t(std::int64_t(ms));
    });
}

MV2840_API std::uint16_t MV2840_CALL SetTriggerTimeOut(std::uint32_t milliseconds) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        e.SetrTrigTimeOut(milliseconds == MV_NO_TIMEOUT ? Extended(-1) : Extended(milliseconds) / 1000);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetPXITriggerSlopes(std::uint8_t* slopes) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        *slopes = e.FPxiTrigSlopes;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetPXITriggerSlopes(std::uint8_t slopes) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        e.SetPxiSlopes(slopes);
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetPXITriggerEnables(std::uint8_t* enables) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        *enables = e.FPxiTrigEnables;
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL SetPXITriggerEnables(std::uint8_t enables) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        e.SetPxiEnables(enables);
        return stOk;
    });
}

}  // extern "C"
