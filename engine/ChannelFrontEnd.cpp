// The input channels: sensitivity matched to a range, coupling, DC level within the range's
// limit, automatic ranging, and the clamps the automatic ranging uses.
#include <cmath>

#include "adpxiq50.h"

namespace engine {

Extended ROVAD50::rCh1Sens() const { return FSensitivities[FCh1Range]; }
Extended ROVAD50::rCh2Sens() const { return FSensitivities[FCh2Range]; }

void ROVAD50::SetrCh1Sens(Extended x) { SetChannelSens(1, x); }
void ROVAD50::SetrCh2Sens(Extended x) { SetChannelSens(2, x); }

// The nearest range wins; a tie goes to the more sensitive range, and values outside the table
// take its ends. The two smallest table entries are never selected.
void ROVAD50::SetChannelSens(int ch, Extended x) {
    std::uint16_t& range = (ch == 1) ? FCh1Range : FCh2Range;
    Extended& limit = (ch == 1) ? FCh1DCLimit : FCh2DCLimit;
    if (x == FSensitivities[range]) return;
    int best = 3;
    Extended bestdiff = std::fabs(x - FSensitivities[3]);
    for (int k = 3; k <= 12; ++k) {
        const Extended d = std::fabs(x - FSensitivities[k]);
        if (d < bestdiff && FSensitivities[k] != 0) {
            best = k;
            bestdiff = d;
        }
    }
    range = std::uint16_t(best);
    limit = FDCLimits[best];
    ClampDcLevel(ch);
    nCalculations = 1;
    DoSettingsChanged();
}

void ROVAD50::SetctCh1Coupling(TCouplingType c) { ChangeSetting(ctCh1Coupling, c); }
void ROVAD50::SetctCh2Coupling(TCouplingType c) { ChangeSetting(ctCh2Coupling, c); }

void ROVAD50::SetbCh1AutoRanging(bool on) { bCh1AutoRanging = on; }
void ROVAD50::SetbCh2AutoRanging(bool on) { bCh2AutoRanging = on; }

// The level is kept within the range's DC limit.
void ROVAD50::SetrCh1DClevel(Extended x) {
    if (ChangeSetting(rCh1DClevel, x)) ClampDcLevel(1);
}
void ROVAD50::SetrCh2DClevel(Extended x) {
    if (ChangeSetting(rCh2DClevel, x)) ClampDcLevel(2);
}

void ROVAD50::ClampDcLevel(std::int32_t ch) {
    if (ch != 1 && ch != 2) return;
    Extended& level = (ch == 1) ? rCh1DClevel : rCh2DClevel;
    const Extended lim = (ch == 1) ? FCh1DCLimit : FCh2DCLimit;
    if (level < -lim)
        level = -lim;
    else if (level > lim)
        level = lim;
}

// The automatic ranging's guard: 0 becomes 1, and an index past the selectable ranges falls
// back to FNrOfRanges (10, not 12).
void ROVAD50::ClampRangeIndex(std::uint16_t& index) const {
    if (index == 0)
        index = 1;
    else if (index > FNrOfRanges + 2)
        index = Narrow<std::uint16_t>(FNrOfRanges);
}

Extended ROVAD50::GetSensByIndex(std::int32_t n) const {
    if (n < -1 || n > 10) throw ERangeError("sensitivity index out of range");
    return FSensitivities[n + 2];
}

}  // namespace engine
