// Timebase and record settings: the sample frequency the clock can make (interleaving the two
// converters above 50 MHz), record length and its split, external clock, resolutions.
#include "adpxiq50.h"

namespace engine {

Extended ROVAD50::rSampleFreq() const { return FInterleaved ? 2 * FActualSampleFreq : FActualSampleFreq; }

// The one setter that writes the card at once: it programs the clock and keeps the frequency
// that the clock makes, which a repeated request is then compared with.
void ROVAD50::SetrSampleFreq(Extended x) {
    if (x == FRequestedSampleFreq || x == 0) return;
    const Extended old_requested = FRequestedSampleFreq;
    const Extended old_actual = FActualSampleFreq;
    const bool old_interleaved = FInterleaved;
    FRequestedSampleFreq = x;
    if (FInterleaveCapable && x > 50000000.0L) {
        // The next start programs the clock: both converters at 50 MHz, interleaved.
        FActualSampleFreq = 50000000.0L;
        FInterleaved = true;
    } else {
        FActualSampleFreq = x;
        FInterleaved = false;
        Extended f = x;
        try {
            ProgramClock(f);
        } catch (...) {
            // A request the clock cannot express (not a number, or far below a millihertz)
            // leaves the timebase as it was.
            FRequestedSampleFreq = old_requested;
            FActualSampleFreq = old_actual;
            FInterleaved = old_interleaved;
            throw;
        }
        if (f != FActualSampleFreq) {
            FActualSampleFreq = f;
            FRequestedSampleFreq = f;
        }
    }
    nCalculations = 1;
    DoSettingsChanged();
}

// A new record length or post-trigger count moves the pre-trigger count with it.
void ROVAD50::SetlRecordLength(std::int32_t v) {
    if (ChangeSetting(lRecordLength, v))
        SetlPreSamples(Narrow<std::int32_t>(std::int64_t(v) - lPostSamples));
}

void ROVAD50::SetlPostSamples(std::int32_t v) {
    if (ChangeSetting(lPostSamples, v))
        SetlPreSamples(Narrow<std::int32_t>(std::int64_t(lRecordLength) - v));
}

void ROVAD50::SetlPreSamples(std::int32_t v) { ChangeSetting(lPreSamples, v); }

// The flag reaches no register itself; the settings are applied again at once.
void ROVAD50::SetbExternalClock(bool b) {
    if (b == bExternalClock) return;
    bExternalClock = b;
    ApplySettings();
}

void ROVAD50::SetrTransSampleTime(Extended t) {
    if (t == rTransSampleTime) return;
    rTransSampleTime = t;
    TransSampleTimeChanged(t);
}

void ROVAD50::TransSampleTimeChanged(Extended /*t: nothing else uses the transient time*/) {}

Extended ROVAD50::GetMaxFreqByIndex(std::int32_t k) const { return FSampleFreqs[k]; }

std::uint16_t ROVAD50::GetResolutionByIndex(std::int32_t i) const {
    if (i < 0 || i >= FNrOfResolutions) return 0;
    return FResolutions[i];
}

void ROVAD50::SelectDefaultResolution() { FResolution = 8; }

}  // namespace engine
