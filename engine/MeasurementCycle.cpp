// The measurement cycle: arm (range steps, front ends, acquisition start), poll (time-out,
// ready), completion (transfer, averaging counters, events); the timer and the polled interface.
#include <cmath>

#include "CardRegisters.h"
#include "adpxiq50.h"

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

void ROVAD50::MeasurementStep() {
    if (!FInitialised) return;
    if (!FArmed) {
        // Arm: stop the timer and let the thread's pending messages run.
        FCycleTimer->SetEnabled(false);
        platform::ProcessMessages();
        FArmed = true;

        // Apply the range steps that the last record asked for.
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

        // The band of the range decision: within 95 % of the next more sensitive range.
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
                RangeLimits.BandHigh[c] = FallbackBandHigh;
                RangeLimits.BandLow[c] = FallbackBandLow;
            }
        }

        // The front ends, when a setting changed.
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

    // Poll: the time-out is counted at 20 polls a second, however fast the polls come.
    const std::int32_t limit = (rTrigTimeOut >= 0) ? RoundToInt32(rTrigTimeOut * 20) + 1 : -1;
    FPollCount = FPollCount + 1;
    DoTriggered();
    if (limit > 0 && FPollCount > limit && rTrigTimeOut < 100.0L) {
        ForceTrigger();
        FPollCount = 0;
        FReprogram = true;
    }
    if (!AcquisitionReady()) {
        FRangeStep1 = 0;
        FRangeStep2 = 0;
        return;
    }

    // The card is done: transfer the record and count it.
    FPollCount = 0;
    TransferRecord();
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

void ROVAD50::MeasureOnce() {
    if (!FInitialised) return;
    FMeasurementDone = false;
    while (!FMeasurementDone) MeasurementStep();
}

void ROVAD50::AdcStart() {
    if (!FInitialised) return;
    // Unlike the arm of the cycle, the range step is applied without the full clamps; it is
    // kept within the range tables so that a repeated start cannot step past them.
    if (bCh1AutoRanging && mMeasureMode != mCh2 && FRangeStep1 != 0) {
        std::int32_t r = std::int32_t(FCh1Range) + FRangeStep1;
        FCh1Range = std::uint16_t(r < 1 ? 1 : (r > 12 ? 12 : r));
        DoSettingsChanged();
    }
    if (bCh2AutoRanging && mMeasureMode != mCh1 && FRangeStep2 != 0) {
        std::int32_t r = std::int32_t(FCh2Range) + FRangeStep2;
        FCh2Range = std::uint16_t(r < 1 ? 1 : (r > 12 ? 12 : r));
        DoSettingsChanged();
    }
    if (FReprogram) {
        ProgramFrontEnd();
        FReprogram = false;
    }
    ApplySettings();
    FAdcRunning = true;
}

void ROVAD50::AdcGetData() {
    if (!FInitialised) return;
    TransferRecord();
    FAdcRunning = false;
}

}  // namespace engine
