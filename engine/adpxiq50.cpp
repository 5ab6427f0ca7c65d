// ROVAD50: construction defaults, destruction, events, register primitives and the mode setters.
#include "engine/adpxiq50.h"

#include <algorithm>
#include <initializer_list>

namespace engine {

// Indexed from 0 here, while the engine's range index starts at 1, so range 6 is entry 5, a
// sensitivity of 0.8.
const Extended kSensitivityTable[12] = {0.02L, 0.04L, 0.1L, 0.2L, 0.4L, 0.8L,
                                        2.0L,  4.0L,  8.0L, 20.0L, 40.0L, 80.0L};
// Each limit is twice the sensitivity at the same position, for example 1.6 against 0.8, so the
// two tables must be changed together.
const Extended kDCLimitTable[12] = {0.04L, 0.08L, 0.2L, 0.4L, 0.8L,  1.6L,
                                    4.0L,  8.0L,  16.0L, 40.0L, 80.0L, 160.0L};

namespace {
constexpr std::size_t kRecordWords = 132001;  // indices 0 to 132000
// The longest record of 65520 samples plus the two extra samples of every read-out, at one byte
// per sample.
constexpr std::size_t kReadBufferBytes = 65522;
constexpr std::size_t kFuncGenEntries = 32760;
// Four such blocks per channel give 65524 singles, enough for the 65520 averages of a full record.
constexpr std::size_t kAverageBlockSingles = 16381;  // 65524 bytes, below 64 KiB
}  // namespace

void ROVAD50::LoadRangeTables() {
    FNrOfRanges = 10;
    for (int k = 1; k <= 12; ++k) {
        FSensitivities[k] = kSensitivityTable[k - 1];
        FDCLimits[k] = kDCLimitTable[k - 1];
    }
}

ROVAD50::ROVAD50(void* /*owner: the engine has no owner component here*/) {
    // Must be null before any setter below runs: the register primitives then drop their writes,
    // so the clock can be programmed without a card.
    FCard = nullptr;
    FUseInterrupts = false;

    FCycleTimer = std::make_unique<platform::Timer>();
    FCycleTimer->SetInterval(6);
    FCycleTimer->SetEnabled(false);
    // The handler captures this object's address, which stays valid because the class cannot be
    // copied.
    FCycleTimer->OnTimer = [this](platform::Timer& sender) { TimerTick(sender); };

    // Allocated once, in this order. The records start at mid-scale, and so does the read buffer,
    // whose bytes a card without a mapped data-port space leaves in the records; the waveform
    // block is not cleared.
    FRecord1 = Block<std::uint16_t>(kRecordWords);
    FRecord2 = Block<std::uint16_t>(kRecordWords);
    FReadBuffer = Block<std::uint8_t>(kReadBufferBytes);
    FInterleaveA = Block<std::uint16_t>(kRecordWords);
    FInterleaveB = Block<std::uint16_t>(kRecordWords);
    FFuncGenMemory = Block<std::uint32_t>(kFuncGenEntries);
    for (Block<std::uint16_t>* record : {&FRecord1, &FRecord2, &FInterleaveA, &FInterleaveB})
        std::fill(record->data(), record->data() + record->size(), std::uint16_t(0x8000));
    std::fill(FReadBuffer.data(), FReadBuffer.data() + FReadBuffer.size(), std::uint8_t(0x80));
    for (auto& block : FAverage1) block = Block<float>(kAverageBlockSingles);
    for (auto& block : FAverage2) block = Block<float>(kAverageBlockSingles);
    // The averages are indexed from 1, up to the maximum record length of 65520.
    for (std::int32_t i = 1; i <= 65520; ++i) {
        SetCh1Average(i, 0.0f);
        SetCh2Average(i, 0.0f);
    }

    nCalculations = 1;
    nAverageNumber = 1;
    nHardwareAddress = 0;
    FNrOfResolutions = 1;
    FResolutions.Fill(0);
    FResolutions[0] = 8;
    FInitialised = false;
    FInstrumentName = "MV2840";
    FInstrumentType = 13;
    FMaxSampleFreq = 50000000.0L;
    FMaxRecordLength = 65520;
    FResolution = 8;
    FNrOfChannels = 2;
    FHasSquareWaveGen = false;
    FFuncGenMaxAmplitude = 12.0L;
    FHasTVFieldTrigger = FHasTVLineTrigger = FHasAndOrTrigger = FHasXorTrigger = true;
    FHasWindowTrigger = FHasExtTrigger = FHasPxiTrigger = true;
    FTrigLevelBits = 8;
    FUsesHardwareAddress = true;
    FHasDCLevel = true;
    LoadRangeTables();

    FNrOfSampleFreqs = 3;
    FSampleFreqs.Fill(0);
    // The three entries are 50, 25 and 10 MHz; the remaining places up to 12 stay 0 from the fill.
    FSampleFreqs[1] = FMaxSampleFreq;
    FSampleFreqs[2] = FMaxSampleFreq / 2;
    FSampleFreqs[3] = FMaxSampleFreq / 5;
    FInterleaved = false;

    mMeasureMode = mChop;
    FChannelMask = 3;
    ctCh1Coupling = ctAC;
    FCh1Range = 6;
    // Needs LoadRangeTables to have run; range 6 gives a limit of 1.6.
    FCh1DCLimit = FDCLimits[6];
    bCh1AutoRanging = true;
    rCh1DClevel = 0;
    ctCh2Coupling = ctAC;
    FCh2Range = 6;
    FCh2DCLimit = FDCLimits[6];
    bCh2AutoRanging = true;
    rCh2DClevel = 0;

    SetrSampleFreq(25000000.0L);  // no card yet: only computes and stores
    // The three counts are stored directly because the setters would each recompute the
    // pre-trigger count; they must keep pre plus post equal to the length, here 256 + 256 = 512.
    lRecordLength = 512;
    lPreSamples = 256;
    lPostSamples = lRecordLength - lPreSamples;
    rTransSampleTime = 1.0L;
    SetrTrigTimeOut(1.0L);
    tsTriggerSource = tsCh1;
    tkTriggerKind = tkRising;
    nCh1TrigLev = 127;
    nCh1TrigHys = 10;
    nCh2TrigLev = 127;
    nCh2TrigHys = 10;
    bSlowIO = false;
    FArmed = false;
    FReprogram = true;
    FFuncGenMemoryLength = 1024;
    StopCycleTimer();
}

// Clearing the handle makes a second call harmless and turns later register accesses into no-ops.
void ROVAD50::CloseCardIfOpen() {
    if (FCard != nullptr) {
        cardaccess::CloseCard(FCard);
        FCard = nullptr;
    }
}

ROVAD50::~ROVAD50() {
    CloseCardIfOpen();
    for (auto& block : FAverage1) block.reset();
    for (auto& block : FAverage2) block.reset();
    FFuncGenMemory.reset();
    FInterleaveB.reset();
    FInterleaveA.reset();
    FRecord2.reset();
    FRecord1.reset();
    FReadBuffer.reset();
    FCycleTimer.reset();
}

// The read-out keeps its own copy of the trigger source, refreshed here, so a change of source has
// to pass through this method to reach it.
void ROVAD50::DoSettingsChanged() {
    FReadoutSource = tsTriggerSource;
    FReprogram = true;
}

void ROVAD50::DoMeasurementReady() {
    if (OnMeasurementReady) OnMeasurementReady(this);
}

void ROVAD50::DoTriggered() {
    if (OnTriggered) OnTriggered(this);
}

// The timer pointer is tested because the destructor resets it.
void ROVAD50::StopCycleTimer() {
    if (FCycleTimer) FCycleTimer->SetEnabled(false);
}

void ROVAD50::WriteRegister(std::uint8_t reg, std::uint8_t value) {
    if (FCard == nullptr) return;
    cardaccess::WriteRegisterByte(FCard, reg, value);
}

// The 0 returned without a card differs from the 0xFF that CardSilent looks for, so a missing card
// is not taken for one that stopped answering.
std::uint8_t ROVAD50::ReadRegister(std::uint8_t reg) {
    if (FCard == nullptr) return 0;
    return cardaccess::ReadRegisterByte(FCard, reg);
}

// Bit 0 of the mask stands for channel 1 and bit 1 for channel 2, so both together give 3. Ending
// interleaving leaves FActualSampleFreq alone: at 100 MHz interleaved it holds 50 MHz, and
// rSampleFreq then drops from 100 to 50 MHz.
void ROVAD50::SetmMeasureMode(TMeasureMode m) {
    if (m == mMeasureMode) return;
    mMeasureMode = m;
    switch (m) {
        case mNone: FChannelMask = 0; break;
        case mCh1: FChannelMask = 1; break;
        case mCh2: FChannelMask = 2; break;
        case mChop:
        case mXY: FChannelMask = 3; break;
    }
    // Interleaving samples channel 1 only; the other modes end it.
    if (m == mCh2 || m == mChop || m == mXY) FInterleaved = false;
}

// Only a change to one-shot restarts the averaging count; selecting one-shot again while it is
// already set returns early and leaves the count as it is.
void ROVAD50::SetamAcquisitionMode(TAcquisitionMode a) {
    if (a == amAcquisitionMode) return;
    amAcquisitionMode = a;
    if (a == amOneShot) nCalculations = 1;
}

}  // namespace engine
