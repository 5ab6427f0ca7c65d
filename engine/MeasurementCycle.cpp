// The measurement cycle: arm (range steps, front ends, acquisition start), poll (time-out,
// ready), completion (transfer, averaging counters, events); the timer and the polled interface.
#include <cmath>

#include "engine/CardRegisters.h"
#include "engine/adpxiq50.h"

namespace engine {

using namespace mv2840;

void ROVAD50::TimerTick(platform::Timer& /*sender*/) {
    switch (amAcquisitionMode) {
        case amContinuous: MeasurementStep(); break;
        case amHold: break;
        case amOneShot:
            MeasurementStep();
            if (OnSettingsChanged) OnSettingsChanged(this);
            break;
    }
}

int ROVAD50::TriggerStatus() {
    int mask = kStatusTrigger1;
    switch (tsTriggerSource) {
        case tsCh2: mask = kStatusTrigger2; break;
        case tsExternal:
        case tsAnd:
        case tsOr: mask = kStatusTrigger1 | kStatusTrigger2; break;
        default: break;
    }
    return ReadRegister(kRegStatus) & mask;
}

void ROVAD50::ForceTrigger() { WriteRegister(kRegTriggerMode, 3); }

std::uint16_t ROVAD50::AdcTriggered() { return std::uint16_t(TriggerStatus()); }
std::uint16_t ROVAD50::AdcReady() { return AcquisitionReady() ? 1 : 0; }

std::int64_t ROVAD50::ReadyPollBound(Extended samples, Extended rate) {
    constexpr Extended kFastestAccess = 100e-9L;  // seconds
    constexpr Extended kMargin = 10000;           // polls
    constexpr Extended kLongest = 4e18L;
    if (!(rate > 0) || !(samples >= 0)) return std::int64_t(kLongest);
    const Extended polls = 2 * samples / rate / kFastestAccess + kMargin;
    return polls < kLongest ? std::int64_t(polls) : std::int64_t(kLongest);
}

void ROVAD50::GiveUpMeasurement() {
    FArmed = false;
    FPollCount = 0;
    FTriggerSeen = false;
    FPollsAfterTrigger = 0;
    FRangeStep1 = 0;
    FRangeStep2 = 0;
    FCardSilent = true;
}

void ROVAD50::MeasurementStep() {
    if (!FInitialised) return;
    if (!FArmed) {
        // Stop the timer and let the thread's pending messages run.
        FCycleTimer->SetEnabled(false);
        platform::ProcessMessages();
        FArmed = true;
        FTriggerSeen = false;
        FPollsAfterTrigger = 0;

        // The range steps the last record asked for, within the selectable ranges; a DC level
        // that the new range cannot offset takes one range more.
        auto step_range = [&](bool autorange, TMeasureMode excluded, std::int32_t step,
                              std::uint16_t& range, Extended dclevel, Extended& limit, int ch) {
            if (!autorange || mMeasureMode == excluded || step == 0) return;
            range = Narrow<std::uint16_t>(std::int32_t(range) + step);
            ClampRangeIndex(range);
            if (std::fabs(dclevel / FSensitivities[range]) > 2.0L) {
                range = Narrow<std::uint16_t>(std::int32_t(range) + 1);
                ClampRangeIndex(range);
            }
            limit = FDCLimits[range];
            ClampDcLevel(ch);
            nCalculations = 1;
            DoSettingsChanged();
        };
        step_range(bCh1AutoRanging, mCh2, FRangeStep1, FCh1Range, rCh1DClevel, FCh1DCLimit, 1);
        step_range(bCh2AutoRanging, mCh1, FRangeStep2, FCh2Range, rCh2DClevel, FCh2DCLimit, 2);

        // The band within 95 % of the next more sensitive range. A range without one below it,
        // or a band outside the sample values, gives both channels the fixed band.
        try {
            std::uint16_t band[4];
            const std::uint16_t ranges[2] = {FCh1Range, FCh2Range};
            for (int c = 0; c < 2; ++c) {
                const std::int32_t i = ranges[c];
                const Extended v = std::trunc(0.95L * FSensitivities[i - 1] / FSensitivities[i] * 32768);
                band[2 * c] = Narrow<std::uint16_t>(32768 + std::int64_t(v));
                band[2 * c + 1] = Narrow<std::uint16_t>(32768 - std::int64_t(v));
            }
            RangeLimits.BandHigh[1] = band[0];
            RangeLimits.BandLow[1] = band[1];
            RangeLimits.BandHigh[2] = band[2];
            RangeLimits.BandLow[2] = band[3];
        } catch (const ERangeError&) {
            for (int c = 1; c <= 2; ++c) {
                RangeLimits.BandHigh[c] = 47413;
                RangeLimits.BandLow[c] = 18123;
            }
        }

        // The front ends, when a setting changed. Outside one-shot mode the acquisition started
        // below is started again by the next step, on the reprogrammed front ends.
        if (FReprogram) {
            FCh1DCLimit = FDCLimits[FCh1Range];
            ClampDcLevel(1);
            FCh2DCLimit = FDCLimits[FCh2Range];
            ClampDcLevel(2);
            ProgramFrontEnd();
            FReprogram = false;
            FArmed = (amAcquisitionMode == amOneShot);
        }

        // A time-out shorter than one sample means no trigger is waited for.
        if (rTrigTimeOut >= 0 && rTrigTimeOut < 1 / rSampleFreq()) FReadoutSource = tsNoTrig;

        ApplySettings();
        FCycleTimer->SetEnabled(true);
    }

    // The time-out is counted at 20 polls a second, however fast the polls come; from 100 s
    // on, and when it is negative, the trigger is waited for without limit.
    const std::int32_t limit = (rTrigTimeOut >= 0) ? RoundToInt32(rTrigTimeOut * 20) + 1 : -1;
    FPollCount = FPollCount + 1;
    DoTriggered();
    if (limit > 0 && FPollCount > limit && rTrigTimeOut < 100.0L) {
        ForceTrigger();
        FPollCount = 0;
        FReprogram = true;
        FTriggerSeen = true;
    }

    // One read of the status decides: gone, busy or ready. Once a trigger has been forced the
    // card has a bounded number of polls to finish in.
    const std::uint8_t status = ReadRegister(kRegStatus);
    if (CardSilent(status)) {
        GiveUpMeasurement();
        return;
    }
    if ((status & kStatusBusy) != 0) {
        FRangeStep1 = 0;
        FRangeStep2 = 0;
        if (FTriggerSeen) {
            FPollsAfterTrigger = FPollsAfterTrigger + 1;
            const Extended samples = Extended(MemoryDepth) + Extended(lPostSamples) + 10;
            if (FPollsAfterTrigger > ReadyPollBound(samples, rSampleFreq())) GiveUpMeasurement();
        }
        return;
    }

    // Completion.
    FPollCount = 0;
    FTriggerSeen = false;
    FPollsAfterTrigger = 0;
    if (!TransferRecord()) {
        GiveUpMeasurement();
        return;
    }
    if (amAcquisitionMode == amOneShot) {
        if (nAverageNumber == 1) {
            amAcquisitionMode = amHold;
            DoSettingsChanged();
        } else if (nAverageNumber > nCalculations) {
            nCalculations = nCalculations + 1;
        } else {
            amAcquisitionMode = amHold;
            DoSettingsChanged();
        }
    } else if (nCalculations >= nAverageNumber) {
        nCalculations = 1;
    } else {
        nCalculations = nCalculations + 1;
    }
    FArmed = false;
    DoMeasurementReady();
    FReprogram = false;
    FMeasurementDone = true;
}

bool ROVAD50::MeasureOnce() {
    if (!FInitialised) return false;
    FMeasurementDone = false;
    FCardSilent = false;
    while (!FMeasurementDone && !FCardSilent) MeasurementStep();
    return FMeasurementDone;
}

void ROVAD50::AdcStart() {
    if (!FInitialised) return;
    // The range step is applied without the DC-level check of the arm, but within the same
    // bounds, so that repeated starts cannot step past the range tables.
    auto step_range = [&](bool autorange, TMeasureMode excluded, std::int32_t step, std::uint16_t& range) {
        if (!autorange || mMeasureMode == excluded || step == 0) return;
        range = Narrow<std::uint16_t>(std::int32_t(range) + step);
        if (range < 1) range = 1;
        ClampRangeIndex(range);
        DoSettingsChanged();
    };
    step_range(bCh1AutoRanging, mCh2, FRangeStep1, FCh1Range);
    step_range(bCh2AutoRanging, mCh1, FRangeStep2, FCh2Range);
    if (FReprogram) {
        ProgramFrontEnd();
        FReprogram = false;
    }
    ApplySettings();
    FAdcRunning = true;
}

bool ROVAD50::AdcGetData() {
    if (!FInitialised) return true;
    FCardSilent = !TransferRecord();
    FAdcRunning = false;
    return !FCardSilent;
}

}  // namespace engine
