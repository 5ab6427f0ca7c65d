// ROVAD50, the instrument engine of the MV2840: every setting and every piece of state of the card.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cardaccess/zovov50_lib.h"
#include "engine/CardRegisters.h"
#include "engine/RangeChecked.h"
#include "platform/DateTime.h"
#include "platform/Timer.h"

namespace engine {

// Settings are 80-bit extended floats.
using Extended = long double;
#if defined(__i386__) || defined(__x86_64__)
static_assert(LDBL_MANT_DIG == 64, "settings need the 80-bit extended float of x86");
#endif

enum TMeasureMode : std::uint8_t { mNone, mCh1, mCh2, mChop, mXY };
enum TAcquisitionMode : std::uint8_t { amContinuous, amHold, amOneShot };
enum TCouplingType : std::uint8_t { ctAC, ctDC };
enum TTrigKind : std::uint8_t {
    tkRising,
    tkFalling,
    tkInWindow,
    tkOutWindow,
    tkTVLine,
    tkTVFieldOdd,
    tkTVFieldEven,
    tkNet,
    tkNthPulse,
    tkPulseLargerM,
    tkPulseSmallerM,
    tkGlitch
};
enum TTrigSource : std::uint8_t {
    tsCh1,
    tsCh2,
    tsExternal,
    tsAnaExt,
    tsAnd,
    tsOr,
    tsXor,
    tsNoTrig,
    tsNeverTrig,
    tsPxiExt
};

class ROVAD50;
// An event handler, called with the engine as Sender.
using TNotifyEvent = std::function<void(ROVAD50* Sender)>;

// The card's PCI identity, which the card search looks for.
inline constexpr std::uint32_t CardVendorID = mv2840::kVendorId;
inline constexpr std::uint32_t CardDeviceID = mv2840::kDeviceId;

// Module-level values of the engine, one set for the whole library.
inline constexpr std::int32_t MemoryDepth = 65536;  // sample addresses of the circular memory
inline constexpr std::int32_t BaseClock = 50000000;
extern const std::int32_t ClockDividers[16];
extern const std::int32_t ClockDividerCodes[16];
extern std::uint8_t ClockModeShadow;    // the value meant for register 7
extern std::uint8_t ClockSelectShadow;  // the last value written to register 4

// Clip and band limits of the automatic range decision, per channel 1 and 2.
struct TRangeLimits {
    RangeArray<std::uint16_t, 1, 2> ClipHigh, ClipLow, BandHigh, BandLow;
};
extern TRangeLimits RangeLimits;
void ResetRangeLimits();  // the initial contents: 0xFD00, 0x0300, 0xAC00, 0x5400

// Calibration tables, per calibration block n = 1, 2 and range index k = 1 to 12.
template <class T>
using TCalTable = RangeArray<RangeArray<T, 1, 12>, 1, 2>;

class ROVAD50 {
public:
    explicit ROVAD50(void* owner = nullptr);
    ~ROVAD50();
    ROVAD50(const ROVAD50&) = delete;
    ROVAD50& operator=(const ROVAD50&) = delete;

    // ---- Published properties. A field-backed property is read from its field; every write
    // ---- goes through its setter, Set<property>.
    std::string Name;
    std::int32_t nHardwareAddress = 0;
    TMeasureMode mMeasureMode = mNone;
    void SetmMeasureMode(TMeasureMode m);
    TAcquisitionMode amAcquisitionMode = amContinuous;
    void SetamAcquisitionMode(TAcquisitionMode a);
    std::int32_t nCalculations = 0;  // read-only for hosts
    std::int32_t nAverageNumber = 0;

    Extended rCh1Sens() const;
    void SetrCh1Sens(Extended x);
    TCouplingType ctCh1Coupling = ctAC;
    void SetctCh1Coupling(TCouplingType c);
    bool bCh1AutoRanging = false;
    void SetbCh1AutoRanging(bool on);
    Extended rCh1DClevel = 0;
    void SetrCh1DClevel(Extended x);

    Extended rCh2Sens() const;
    void SetrCh2Sens(Extended x);
    TCouplingType ctCh2Coupling = ctAC;
    void SetctCh2Coupling(TCouplingType c);
    bool bCh2AutoRanging = false;
    void SetbCh2AutoRanging(bool on);
    Extended rCh2DClevel = 0;
    void SetrCh2DClevel(Extended x);

    Extended rSampleFreq() const;
    void SetrSampleFreq(Extended x);
    Extended rTransSampleTime = 0;
    void SetrTransSampleTime(Extended t);
    std::int32_t lPreSamples = 0;
    void SetlPreSamples(std::int32_t v);
    std::int32_t lPostSamples = 0;
    void SetlPostSamples(std::int32_t v);
    std::int32_t lRecordLength = 0;
    void SetlRecordLength(std::int32_t v);
    bool bExternalClock = false;
    void SetbExternalClock(bool b);

    TTrigKind tkTriggerKind = tkRising;
    void SettkTriggerKind(TTrigKind k);
    TTrigSource tsTriggerSource = tsCh1;
    void SettsTriggerSource(TTrigSource s);
    std::uint8_t nCh1TrigLev = 0;
    void SetnCh1TrigLev(std::uint8_t v);
    std::uint8_t nCh1TrigHys = 0;
    void SetnCh1TrigHys(std::uint8_t v);
    std::uint8_t nCh2TrigLev = 0;
    void SetnCh2TrigLev(std::uint8_t v);
    std::uint8_t nCh2TrigHys = 0;
    void SetnCh2TrigHys(std::uint8_t v);
    Extended rTrigTimeOut = 0;
    void SetrTrigTimeOut(Extended t);
    Extended rTrigDipTime() const;
    void SetrTrigDipTime(Extended x);

    std::uint8_t byNrOfGains() const { return 2; }
    std::uint8_t byNrOfOffsets() const { return 2; }
    std::uint8_t byNrCalChannels() const { return 8; }
    bool bSlowIO = false;

    TNotifyEvent OnSettingsChanged;
    TNotifyEvent OnMeasurementReady;
    TNotifyEvent OnTriggered;
    TNotifyEvent OnTransientUpdate;

    std::string Cursor() const { return "nvt"; }
    std::string Hint() const { return "nvt"; }
    std::string Tag() const { return "nvt"; }

    // ---- Card link and bring-up.
    cardaccess::TCardHandle* FCard = nullptr;
    bool FUseInterrupts = false;
    bool FInitialised = false;
    bool FUsesHardwareAddress = false;
    std::uint8_t FMemLines = 0;

    // ---- Identification and capabilities.
    std::uint8_t FInstrumentType = 0;
    std::string FInstrumentName;
    std::int32_t FSerialNumber = 0;
    std::int32_t FMaxRecordLength = 0;
    std::int32_t FResolution = 0;
    std::uint16_t FNrOfResolutions = 0;
    RangeArray<std::uint16_t, 0, 9> FResolutions;
    Extended FMaxSampleFreq = 0;
    bool FInterleaveCapable = false;
    std::int32_t FNrOfSampleFreqs = 0;
    RangeArray<Extended, 1, 12> FSampleFreqs;
    std::uint16_t FNrOfChannels = 0;
    std::uint16_t FTrigLevelBits = 0;
    bool FHasDCLevel = false;
    bool FHasSquareWaveGen = false;
    bool FHasFuncGen = false;
    Extended FFuncGenMaxAmplitude = 0;
    bool FHasWindowTrigger = false;
    bool FHasTVLineTrigger = false;
    bool FHasTVFieldTrigger = false;
    bool FHasExtTrigger = false;
    bool FHasAnaExtTrigger = false;
    bool FHasPxiTrigger = false;
    bool FHasAndOrTrigger = false;
    bool FHasXorTrigger = false;

    // ---- Input ranges and channels.
    std::int32_t FNrOfRanges = 0;
    RangeArray<Extended, 1, 12> FSensitivities;
    RangeArray<Extended, 1, 12> FDCLimits;
    std::uint16_t FCh1Range = 0, FCh2Range = 0;
    Extended FCh1DCLimit = 0, FCh2DCLimit = 0;
    std::int32_t FRangeStep1 = 0, FRangeStep2 = 0;
    std::uint8_t FChannelMask = 0;

    // ---- Timebase.
    Extended FRequestedSampleFreq = 0;
    Extended FActualSampleFreq = 0;
    bool FInterleaved = false;

    // ---- Trigger.
    TTrigSource FReadoutSource = tsCh1;
    std::int32_t FTrigDipTimeMs = 0;
    std::uint8_t FPxiTrigSlopes = 0, FPxiTrigEnables = 0;
    // Last values meant for registers 8, 9, 14, 15, 23 and 24, in that order.
    std::uint8_t FTrigRegShadow[6] = {};
    struct TLevelSlot {
        std::int32_t A = 0, B = 0, C = 0, D = 0;
    };
    RangeArray<TLevelSlot, 1, 3> FTrigLevelSlots;

    // ---- Measurement cycle.
    std::unique_ptr<platform::Timer> FCycleTimer;
    bool FArmed = false;
    bool FReprogram = false;
    std::int32_t FPollCount = 0;
    bool FMeasurementDone = false;
    bool FAdcRunning = false;
    // The last measurement or read-out was given up because the card stopped answering.
    bool FCardSilent = false;
    // A trigger has been forced or seen since the arm, and the polls that found the card still
    // busy since then (see ReadyPollBound).
    bool FTriggerSeen = false;
    std::int64_t FPollsAfterTrigger = 0;

    // ---- Record buffers, allocated once at construction.
    Block<std::uint16_t> FRecord1, FRecord2;          // indices 0 to 132000
    Block<std::uint16_t> FInterleaveA, FInterleaveB;  // indices 0 to 132000
    Block<std::uint8_t> FReadBuffer;                  // indices 0 to 65521
    Block<float> FAverage1[4], FAverage2[4];          // 16381 singles per block

    // ---- Function generator.
    Extended FFuncGenFreq = 0;
    Extended FFuncGenAmplitude = 0;
    std::uint8_t FFuncGenSignalType = 0;
    Extended FFuncGenDCOffset = 0;
    Extended FFuncGenSymmetry = 0;
    bool FFuncGenOutputOn = false;
    Block<std::uint32_t> FFuncGenMemory;  // 32760 entries
    bool FFuncGenMemoryFilled = false;
    std::int32_t FFuncGenMemoryLength = 0;

    // ---- Calibration, read from the serial memory at bring-up.
    TCalTable<std::uint8_t> FCalGainOwn, FCalGainCross;
    TCalTable<std::uint16_t> FCalZero;
    RangeArray<RangeArray<RangeArray<std::uint16_t, 1, 12>, 1, 2>, 1, 2> FCalZeroInterleaved;
    TCalTable<std::uint16_t> FCalStep, FCalSpan;

    // ---- Events and register primitives.
    void DoSettingsChanged();
    void DoMeasurementReady();
    void DoTriggered();
    void StopCycleTimer();
    // Without an open card a write does nothing and a read returns 0.
    void WriteRegister(std::uint8_t reg, std::uint8_t value);
    std::uint8_t ReadRegister(std::uint8_t reg);

    // ---- Bring-up and identification.
    cardaccess::TCardHandle* FindCard(std::uint32_t vendor, std::uint32_t device, bool use_interrupts);
    bool OpenAndIdentify();
    bool Initialise();
    void Finalise();

    // ---- Serial memory and calibration.
    void SetMemLines(bool data, bool clock);
    std::uint8_t ReadMemLine(bool clock);
    void MemSendBit(bool bit);
    void MemAcknowledgeClock();
    void MemStart(std::uint8_t x);
    void MemSendByte(std::uint8_t x);
    std::uint8_t MemReceiveByte();
    void MemStop();
    std::uint8_t ReadMemoryByte(std::uint16_t address);
    std::uint16_t ReadMemoryWord(std::uint16_t address);
    std::uint16_t ReadSerialNumber();
    platform::DateTime ReadCalibrationDate();
    void ReadChannelCalibration(int block);
    void ReadCalibration();

    // ---- Measurement cycle.
    void TimerTick(platform::Timer& sender);
    void MeasurementStep();
    // Ends the armed measurement without a record: the card stopped answering.
    void GiveUpMeasurement();
    // Measures until one record has completed. False, without a new record, when the card
    // stopped answering (FCardSilent); false at once without a card brought up.
    [[nodiscard]] bool MeasureOnce();
    void AdcStart();
    bool AdcRunning() const { return FAdcRunning; }
    void AdcAbort() { FAdcRunning = false; }
    std::uint16_t AdcTriggered();
    std::uint16_t AdcReady();
    // Transfers the record whatever the card reports. False when the card stopped answering;
    // true (having done nothing) without a card brought up.
    [[nodiscard]] bool AdcGetData();
    int TriggerStatus();
    void ForceTrigger();

    // ---- Record transfer and averaging.
    // Reads the record of the measure mode's channels, averages and rates it. False when the card
    // stopped answering; a channel read before that keeps its new samples.
    [[nodiscard]] bool TransferRecord();
    struct TRatings {
        bool Clipped = false;
        bool InBand = false;
    };
    // Where the read-out starts in the circular memory, and how many entries from index 0 on lie
    // before the start of a memory that has not wrapped (pad + 1 entries are mid-scale).
    struct TReadoutWindow {
        std::uint16_t Start = 0;
        std::int32_t Pad = 0;
    };
    static TReadoutWindow ReadoutWindow(std::int32_t pos, std::int32_t latency, std::int32_t length,
                                        bool wrapped);
    // The samples of one read-out: lRecordLength, but no more than the read buffer and the
    // card's memory hold (65520, plus the two extra samples every read-out has).
    std::int32_t ReadoutLength() const;
    // Empty when the card stopped answering while its address counter was positioned.
    std::optional<TRatings> ReadChannel(int channel, std::uint16_t start, std::int32_t pad,
                                        Block<std::uint16_t>& target);
    TRatings RateRecord(int channel, const Block<std::uint16_t>& record, std::int32_t last) const;
    void MergeInterleaved();
    void AverageRecords();
    // Positions the card's address counter. False when the card stopped answering or did not
    // finish the counter run within ReadyPollBound.
    [[nodiscard]] bool SetReadAddress(std::uint16_t address);
    void ReadDataPort(std::uint8_t port, Block<std::uint8_t>& buffer, std::int32_t count);
    std::uint16_t ReadEndAddress();
    bool AcquisitionReady();
    // Every bit of the status register set: the card has gone from the bus (a read from a card
    // that does not answer returns all ones, and the card never sets bits 0, 3 and 5).
    static bool CardSilent(std::uint8_t status) { return status == 0xFF; }
    // Polls of a busy card after which a run of `samples` sample periods at `rate` must have
    // ended: no bus access is faster than 100 ns, so twice that many periods' worth of polls,
    // and 10000 more.
    static std::int64_t ReadyPollBound(Extended samples, Extended rate);
    Extended GetCh1Average(std::int32_t index) const;
    void SetCh1Average(std::int32_t index, float value);
    Extended GetCh2Average(std::int32_t index) const;
    void SetCh2Average(std::int32_t index, float value);
    std::int32_t ReadoutLatency() const;

    // ---- Acquisition hardware programming.
    void ApplySettings();
    void ProgramClock(Extended& f);
    void WritePostTriggerCount(std::uint16_t n);
    void ComputeTriggerLevels();
    void ProgramTrigger();
    static std::int32_t ClampValue(std::int32_t v, std::int32_t lo, std::int32_t hi);
    void SetSquareWavePreset(Extended f);

    // ---- Input channel front-end.
    void ClampDcLevel(std::int32_t ch);
    void ClampRangeIndex(std::uint16_t& index) const;
    Extended GetSensByIndex(std::int32_t n) const;

    // ---- Timebase and record settings.
    Extended GetMaxFreqByIndex(std::int32_t k) const;
    std::uint16_t GetResolutionByIndex(std::int32_t i) const;
    void SelectDefaultResolution();
    void TransSampleTimeChanged(Extended t);

    // ---- Trigger settings.
    void SetPxiSlopes(std::uint8_t b);
    void SetPxiEnables(std::uint8_t b);

    // ---- Front-end serial programming.
    void ProgramFrontEnd();
    void ProgramChannel(int ch);
    void ProgramOffsetDacs(int ch);
    void ComputeOffsetDacs(int a, int b, Extended dc, Extended zero, int k);
    void WriteOffsetDacs(int b, std::int32_t level, std::int32_t steps);
    void ProgramGainDac(int ch);
    void WriteGainDac(int ch, std::int32_t value);
    void SendDacWord(std::uint16_t word, int ch);
    void SendRelayByte(std::uint8_t bits, std::uint8_t latch);

private:
    // Stores a changed setting, restarts the averaging block and asks for reprogramming;
    // returns false, changing nothing, when the value equals the stored one.
    template <class T>
    bool ChangeSetting(T& field, T value) {
        if (field == value) return false;
        field = value;
        nCalculations = 1;
        DoSettingsChanged();
        return true;
    }
    void SetChannelSens(int ch, Extended x);
    void LoadRangeTables();
    void CloseCardIfOpen();
};

// The selectable range tables, loaded at construction and again at bring-up.
extern const Extended kSensitivityTable[12];
extern const Extended kDCLimitTable[12];

}  // namespace engine
