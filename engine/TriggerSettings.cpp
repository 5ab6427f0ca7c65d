// Trigger settings: source, kind, level and hysteresis codes, time-out, dip time, PXI bytes.
// The setters store and notify; the registers follow at the next start.
#include <cmath>

#include "engine/adpxiq50.h"

namespace engine {

namespace {
// Stores a changed value, restarts the averaging and notifies; an equal value changes nothing.
template <class T>
bool StoreChanged(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

#define MV2840_TRIGGER_SETTER(Setter, Field, Type)     \
    void ROVAD50::Setter(Type v) {                     \
        if (!StoreChanged(Field, v)) return;           \
        nCalculations = 1;                             \
        DoSettingsChanged();                           \
    }

MV2840_TRIGGER_SETTER(SettsTriggerSource, tsTriggerSource, TTrigSource)
MV2840_TRIGGER_SETTER(SettkTriggerKind, tkTriggerKind, TTrigKind)
MV2840_TRIGGER_SETTER(SetnCh1TrigLev, nCh1TrigLev, std::uint8_t)
MV2840_TRIGGER_SETTER(SetnCh1TrigHys, nCh1TrigHys, std::uint8_t)
MV2840_TRIGGER_SETTER(SetnCh2TrigLev, nCh2TrigLev, std::uint8_t)
MV2840_TRIGGER_SETTER(SetnCh2TrigHys, nCh2TrigHys, std::uint8_t)
MV2840_TRIGGER_SETTER(SetrTrigTimeOut, rTrigTimeOut, Extended)
MV2840_TRIGGER_SETTER(SetPxiSlopes, FPxiTrigSlopes, std::uint8_t)
MV2840_TRIGGER_SETTER(SetPxiEnables, FPxiTrigEnables, std::uint8_t)

#undef MV2840_TRIGGER_SETTER

Extended ROVAD50::rTrigDipTime() const { return Extended(FTrigDipTimeMs) / 1000; }

// A dip time whose milliseconds do not fit a 32-bit integer (or that is not a number) is refused
// and changes nothing.
void ROVAD50::SetrTrigDipTime(Extended x) {
    if (x == rTrigDipTime()) return;
    const Extended ms = std::nearbyintl(x * 1000);
    if (!(ms >= -2147483648.0L && ms <= 2147483647.0L)) return;
    FTrigDipTimeMs = std::int32_t(ms);
    nCalculations = 1;
    DoSettingsChanged();
}

}  // namespace engine
