// Trigger settings: source, kind, level and hysteresis codes, time-out, dip time, PXI bytes.
// The setters store and notify; the registers follow at the next start.
#include <cmath>

#include "adpxiq50.h"

namespace engine {

void ROVAD50::SettsTriggerSource(TTrigSource v) { ChangeSetting(tsTriggerSource, v); }
void ROVAD50::SettkTriggerKind(TTrigKind v) { ChangeSetting(tkTriggerKind, v); }
void ROVAD50::SetnCh1TrigLev(std::uint8_t v) { ChangeSetting(nCh1TrigLev, v); }
void ROVAD50::SetnCh1TrigHys(std::uint8_t v) { ChangeSetting(nCh1TrigHys, v); }
void ROVAD50::SetnCh2TrigLev(std::uint8_t v) { ChangeSetting(nCh2TrigLev, v); }
void ROVAD50::SetnCh2TrigHys(std::uint8_t v) { ChangeSetting(nCh2TrigHys, v); }
void ROVAD50::SetrTrigTimeOut(Extended v) { ChangeSetting(rTrigTimeOut, v); }
void ROVAD50::SetPxiSlopes(std::uint8_t v) { ChangeSetting(FPxiTrigSlopes, v); }
void ROVAD50::SetPxiEnables(std::uint8_t v) { ChangeSetting(FPxiTrigEnables, v); }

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
