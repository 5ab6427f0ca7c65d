// Fuzz target: the input is a sequence of export calls on the virtual card, with the card's
// faults switched on and off in between. Each step takes one byte that picks a row of the table
// below, then the bytes of its arguments. Every argument is drawn from a class picked by the
// input: a valid value, a boundary, a value just outside, zero, NaN and the infinities, the
// extremes of its type, or raw bits; channels and codes run over every value of their type.
//
// Checked on every call: no crash or sanitizer report; a status from the export's own set
// (after ExitInstrument: stNotInitialised, and 0 from the value exports); no write beyond the
// caller's arrays of the stated size (they are exact heap blocks); and a bounded number of card
// accesses (the card time the call took, over the time of one access). At the end of each
// input, and at every ExitInstrument: no card registered and no driver handle open.
//
// The table looks each export up by name, with the signature its declaration gives: an export
// the library does not have is skipped, and adding one is adding its row. InPort and OutPort reach the virtual card's port space in
// this variant of the library.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "mv2840_sim.h"
#include "InProcessLibrary.h"

namespace {

using namespace fuzzing;
using St = std::uint16_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// A call beyond this many card accesses waits on the card without bound.
constexpr std::uint64_t kAccessBudget = 4000000;
// A measurement should need at most this many accesses of card time to fill the record; the
// time of one access is set before each measurement so that it does (see Measuring).
constexpr double kAccessesPerAcquisition = 20000;
constexpr std::uint32_t kMinAccessTime = 1000, kMaxAccessTime = 4000000000u;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool Empty() const { return at_ == end_; }
    std::uint8_t Byte() { return at_ == end_ ? 0 : *at_++; }
    template <class T>
    T Raw() {
        std::uint8_t bytes[sizeof(T)];
        for (auto& b : bytes) b = Byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

class Ctx {
public:
    explicit Ctx(Input& in) : in_(in) {}

    // An integer of type T, valid from lo to hi.
    template <class T>
    T Int(long long lo, long long hi) {
        const long long span = hi - lo + 1;
        switch (in_.Byte() % 8) {
            case 0: return T(span > 0 ? lo + (long long)(in_.Raw<u32>() % (unsigned long long)span) : lo);
            case 1: return T(lo);
            case 2: return T(hi);
            case 3: return T(lo - 1);
            case 4: return T(hi + 1);
            case 5: return T(0);
            case 6: return std::numeric_limits<T>::max();
            default: return in_.Raw<T>();
        }
    }
    u8 Channel() { return Int<u8>(1, 2); }
    // A real number, valid from lo to hi.
    double Real(double lo, double hi) {
        switch (in_.Byte() % 13) {
            case 0: return lo + (hi - lo) * (in_.Byte() / 255.0);
            case 1: return lo;
            case 2: return hi;
            case 3: return std::nextafter(lo, -INFINITY);
            case 4: return std::nextafter(hi, INFINITY);
            case 5: return 0.0;
            case 6: return -0.0;
            case 7: return std::numeric_limits<double>::quiet_NaN();
            case 8: return INFINITY;
            case 9: return -INFINITY;
            case 10: return std::numeric_limits<double>::denorm_min();
            case 11: return (in_.Byte() & 1) ? DBL_MAX : -DBL_MAX;
            default: return in_.Raw<double>();
        }
    }
    // One element of caller memory for an out or in/out argument.
    template <class T>
    T* One(T value = T()) {
        auto p = CallerArray<T>(1);
        p[0] = value;
        T* raw = p.get();
        keep_.push_back(Holder(std::move(p)));
        return raw;
    }
    // Caller arrays of the stated size: `n` elements, or the present record length.
    template <class T>
    T* Array(std::size_t n) {
        auto p = CallerArray<T>(n);
        T* raw = p.get();
        keep_.push_back(Holder(std::move(p)));
        return raw;
    }
    template <class T>
    T* Record() {
        return Array<T>(RecordLength());
    }
    std::size_t RecordLength() {
        auto* f = Export<decltype(::GetRecordLength)>("GetRecordLength");
        const i32 n = f ? f() : 0;
        if (exited_) return 0;
        if (n < 0 || n > 132000) Failed("a record length out of its range", "GetRecordLength", n);
        return std::size_t(n);
    }

    // Calls a status export and checks its status.
    template <class Sig, class... A>
    void Status(const char* name, std::initializer_list<unsigned> allowed, A... args) {
        auto* f = Export<Sig>(name);
        if (!f) return;
        const unsigned status = Timed(name, [&] { return f(args...); });
        if (exited_)
            ExpectStatus(name, status, {MV_ST_NOT_INITIALISED});
        else
            ExpectStatus(name, status, allowed);
    }
    // Calls a value export and checks that its value lies within lo to hi.
    template <class Sig, class... A>
    void Value(const char* name, long long lo, long long hi, A... args) {
        auto* f = Export<Sig>(name);
        if (!f) return;
        const long long v = (long long)Timed(name, [&] { return f(args...); });
        if (exited_ ? v != 0 : (v < lo || v > hi)) Failed("a value out of its range", name, v);
    }
    // Calls a value export whose values are listed.
    template <class Sig>
    void OneOf(const char* name, std::initializer_list<unsigned> allowed) {
        auto* f = Export<Sig>(name);
        if (!f) return;
        const unsigned v = unsigned(Timed(name, [&] { return f(); }));
        ExpectStatus(name, v, exited_ ? std::initializer_list<unsigned>{0} : allowed);
    }

    template <class F>
    auto Timed(const char* name, F&& f) {
        const std::uint64_t t0 = SimTimeNanoseconds();
        auto result = f();
        const std::uint64_t accesses = (SimTimeNanoseconds() - t0) / access_time_;
        if (accesses > kAccessBudget) Failed("a call goes on past its budget of card accesses", name, (long long)accesses);
        for (int card = 0; card < 3; ++card)
            if (SimViolationCount(card) != 0) Failed("the card saw a protocol violation", name, SimViolationCount(card));
        keep_.clear();
        SimClearMessages();
        return result;
    }

    // The time of one card access, chosen so that filling the present record takes a bounded
    // number of accesses also at the slowest sample clock.
    void Measuring() {
        auto* freq = Export<decltype(::GetSampleFrequency)>("GetSampleFrequency");
        auto* post = Export<decltype(::GetPostSamples)>("GetPostSamples");
        const double f = freq ? std::fmax(freq(), 0.1) : 1e6;
        const double samples = double(RecordLength()) + (post ? post() : 0) + 64;
        const double ns = samples / f * 1e9 / kAccessesPerAcquisition;
        access_time_ = ns < kMinAccessTime ? kMinAccessTime : ns > kMaxAccessTime ? kMaxAccessTime : u32(ns);
        SimSetAccessTime(access_time_);
    }

    void LoadAfresh() {
        robustness::Reload();
        SimReset();
        SimTraceEnable(0);
        SimClearMessages();
        access_time_ = kMinAccessTime;
        SimSetAccessTime(access_time_);
        exited_ = false;
    }
    void Exit() {
        Status<St()>("ExitInstrument", {MV_ST_OK});
        exited_ = true;
        if (SimRegisteredCards() != 0) Failed("a card stays registered", "ExitInstrument", SimRegisteredCards());
        if (SimOpenHandles() != 0) Failed("a driver handle stays open", "ExitInstrument", SimOpenHandles());
    }
    bool Exited() const { return exited_; }
    Input& In() { return in_; }

private:
    struct Holder {
        template <class T>
        explicit Holder(std::unique_ptr<T[]> p) : keep(p.release(), [](void* q) { delete[] static_cast<T*>(q); }) {}
        std::unique_ptr<void, void (*)(void*)> keep;
    };
    Input& in_;
    std::vector<Holder> keep_;
    bool exited_ = false;
    u32 access_time_ = kMinAccessTime;
};

struct Row {
    const char* name;
    void (*run)(Ctx& c);
};

// Every export with the statuses it may answer, and the virtual card's faults.
const Row kRows[] = {
    {"InitInstrument", [](Ctx& c) { c.Status<decltype(::InitInstrument)>("InitInstrument", {0, 1}, c.Int<u16>(0, 0x3FF)); }},
    {"ExitInstrument", [](Ctx& c) { if (!c.Exited()) c.Exit(); }},
    {"GetCalibrationDate", [](Ctx& c) { c.Status<decltype(::GetCalibrationDate)>("GetCalibrationDate", {0, 4}, c.One<u32>()); }},
    {"GetSerialNumber", [](Ctx& c) { c.Status<decltype(::GetSerialNumber)>("GetSerialNumber", {0, 4}, c.One<u32>()); }},
    {"GetMaxSampleFrequency", [](Ctx& c) { c.Value<decltype(::GetMaxSampleFrequency)>("GetMaxSampleFrequency", 0, 200000000); }},
    {"GetMaxRecordLength", [](Ctx& c) { c.Value<decltype(::GetMaxRecordLength)>("GetMaxRecordLength", 0, 132000); }},
    {"GetSquareWaveGenStatus", [](Ctx& c) { c.Status<decltype(::GetSquareWaveGenStatus)>("GetSquareWaveGenStatus", {0, 8}); }},
    {"GetFunctionGenStatus", [](Ctx& c) { c.Status<decltype(::GetFunctionGenStatus)>("GetFunctionGenStatus", {0, 8}); }},
    {"GetFuncGenMaxAmplitude", [](Ctx& c) { c.Status<decltype(::GetFuncGenMaxAmplitude)>("GetFuncGenMaxAmplitude", {0, 8}, c.One<double>()); }},
    {"StartMeasurement", [](Ctx& c) {
         // A trigger wait that the caller switched off blocks by design, and a card whose
         // trigger cannot come (a flat signal, a source without a signal) would then never
         // answer. So the time-out is made finite, below the 100 s from which the cycle waits
         // without limit, before every measurement.
         auto* get = Export<decltype(::GetTriggerTimeOut)>("GetTriggerTimeOut");
         auto* set = Export<decltype(::SetTriggerTimeOut)>("SetTriggerTimeOut");
         if (get && set && !c.Exited() && get() >= 100000u) set(c.Int<u32>(0, 99999) % 100000u);
         c.Measuring();
         c.Status<decltype(::StartMeasurement)>("StartMeasurement", {0, 2, 4});
     }},
    {"GetMeasurement", [](Ctx& c) { c.Status<decltype(::GetMeasurement)>("GetMeasurement", {0}, c.Record<double>(), c.Record<double>()); }},
    {"GetOneMeasurement", [](Ctx& c) {
         const i32 n = i32(c.RecordLength());
         c.Status<decltype(::GetOneMeasurement)>("GetOneMeasurement", {0, 32}, c.Int<i32>(0, n - 1), c.One<double>(), c.One<double>());
     }},
    {"GetMeasurementRaw", [](Ctx& c) { c.Status<decltype(::GetMeasurementRaw)>("GetMeasurementRaw", {0}, c.Record<u16>(), c.Record<u16>()); }},
    {"GetOneMeasurementRaw", [](Ctx& c) {
         const i32 n = i32(c.RecordLength());
         c.Status<decltype(::GetOneMeasurementRaw)>("GetOneMeasurementRaw", {0, 32}, c.Int<i32>(0, n - 1), c.One<u16>(), c.One<u16>());
     }},
    {"GetMeasureMode", [](Ctx& c) { c.Status<decltype(::GetMeasureMode)>("GetMeasureMode", {0, 32}, c.One<u8>()); }},
    {"SetMeasureMode", [](Ctx& c) { c.Status<decltype(::SetMeasureMode)>("SetMeasureMode", {0, 32}, c.Int<u8>(0, 4)); }},
    {"GetRecordLength", [](Ctx& c) { c.Value<decltype(::GetRecordLength)>("GetRecordLength", 0, 132000); }},
    {"SetRecordLength", [](Ctx& c) { c.Status<decltype(::SetRecordLength)>("SetRecordLength", {0, 32}, c.Int<u32>(0, 132000)); }},
    {"GetPostSamples", [](Ctx& c) { c.Value<decltype(::GetPostSamples)>("GetPostSamples", 0, 132000); }},
    {"SetPostSamples", [](Ctx& c) { c.Status<decltype(::SetPostSamples)>("SetPostSamples", {0, 32}, c.Int<u32>(0, 132000)); }},
    {"GetSampleFrequency", [](Ctx& c) { c.Value<decltype(::GetSampleFrequency)>("GetSampleFrequency", 0, 200000000); }},
    {"SetSampleFrequency", [](Ctx& c) { c.Status<decltype(::SetSampleFrequency)>("SetSampleFrequency", {0}, c.One<u32>(c.Int<u32>(1, 100000000))); }},
    {"GetSensitivity", [](Ctx& c) { c.Status<decltype(::GetSensitivity)>("GetSensitivity", {0, 16}, c.Channel(), c.One<double>()); }},
    // A sensitivity that is not a number has no nearest range; refusing it is the sound answer.
    {"SetSensitivity", [](Ctx& c) { c.Status<decltype(::SetSensitivity)>("SetSensitivity", {0, 16, 32}, c.Channel(), c.One<double>(c.Real(0.1, 80))); }},
    {"GetAutoRanging", [](Ctx& c) { c.Status<decltype(::GetAutoRanging)>("GetAutoRanging", {0, 16}, c.Channel(), c.One<u8>()); }},
    {"SetAutoRanging", [](Ctx& c) { c.Status<decltype(::SetAutoRanging)>("SetAutoRanging", {0, 16, 32, 48}, c.Channel(), c.Int<u8>(0, 1)); }},
    {"GetCoupling", [](Ctx& c) { c.Status<decltype(::GetCoupling)>("GetCoupling", {0, 16, 32}, c.Channel(), c.One<u8>()); }},
    {"SetCoupling", [](Ctx& c) { c.Status<decltype(::SetCoupling)>("SetCoupling", {0, 16, 32}, c.Channel(), c.Int<u8>(0, 1)); }},
    {"GetDcLevel", [](Ctx& c) { c.Status<decltype(::GetDcLevel)>("GetDcLevel", {0, 4, 16}, c.Channel(), c.One<double>()); }},
    {"SetDcLevel", [](Ctx& c) { c.Status<decltype(::SetDcLevel)>("SetDcLevel", {0, 4, 16, 32}, c.Channel(), c.Real(-1.6, 1.6)); }},
    {"GetTriggerSource", [](Ctx& c) { c.Status<decltype(::GetTriggerSource)>("GetTriggerSource", {0, 32}, c.One<u8>()); }},
    {"SetTriggerSource", [](Ctx& c) { c.Status<decltype(::SetTriggerSource)>("SetTriggerSource", {0, 4, 32}, c.Int<u8>(0, 8)); }},
    {"GetTriggerMode", [](Ctx& c) { c.Status<decltype(::GetTriggerMode)>("GetTriggerMode", {0, 32}, c.One<u8>()); }},
    {"SetTriggerMode", [](Ctx& c) { c.Status<decltype(::SetTriggerMode)>("SetTriggerMode", {0, 4, 32}, c.Int<u8>(0, 6)); }},
    {"GetTriggerLevel", [](Ctx& c) { c.Status<decltype(::GetTriggerLevel)>("GetTriggerLevel", {0, 16}, c.Channel(), c.One<double>()); }},
    {"SetTriggerLevel", [](Ctx& c) { c.Status<decltype(::SetTriggerLevel)>("SetTriggerLevel", {0, 16, 32}, c.Channel(), c.Real(-0.8, 0.8)); }},
    {"GetTriggerHys", [](Ctx& c) { c.Status<decltype(::GetTriggerHys)>("GetTriggerHys", {0, 16}, c.Channel(), c.One<double>()); }},
    {"SetTriggerHys", [](Ctx& c) { c.Status<decltype(::SetTriggerHys)>("SetTriggerHys", {0, 16, 32}, c.Channel(), c.Real(0, 0.8)); }},
    {"GetPXITriggerSlopes", [](Ctx& c) { c.Status<decltype(::GetPXITriggerSlopes)>("GetPXITriggerSlopes", {0}, c.One<u8>()); }},
    {"SetPXITriggerSlopes", [](Ctx& c) { c.Status<decltype(::SetPXITriggerSlopes)>("SetPXITriggerSlopes", {0}, c.Int<u8>(0, 255)); }},
    {"GetPXITriggerEnables", [](Ctx& c) { c.Status<decltype(::GetPXITriggerEnables)>("GetPXITriggerEnables", {0}, c.One<u8>()); }},
    {"SetPXITriggerEnables", [](Ctx& c) { c.Status<decltype(::SetPXITriggerEnables)>("SetPXITriggerEnables", {0}, c.Int<u8>(0, 255)); }},
    {"GetTriggerTimeOut", [](Ctx& c) { c.Value<decltype(::GetTriggerTimeOut)>("GetTriggerTimeOut", 0, 0xFFFFFFFFll); }},
    {"SetTriggerTimeOut", [](Ctx& c) { c.Status<decltype(::SetTriggerTimeOut)>("SetTriggerTimeOut", {0}, c.Int<u32>(0, 99999)); }},
    {"GetSquareWaveGenFrequency", [](Ctx& c) { c.Value<decltype(::GetSquareWaveGenFrequency)>("GetSquareWaveGenFrequency", INT32_MIN, INT32_MAX); }},
    {"SetSquareWaveGenFrequency", [](Ctx& c) { c.Status<decltype(::SetSquareWaveGenFrequency)>("SetSquareWaveGenFrequency", {0, 8}, c.One<u32>(c.Int<u32>(1, 10000000))); }},
    {"GetFuncGenFrequency", [](Ctx& c) { c.Status<decltype(::GetFuncGenFrequency)>("GetFuncGenFrequency", {0, 8}, c.One<double>()); }},
    {"SetFuncGenFrequency", [](Ctx& c) { c.Status<decltype(::SetFuncGenFrequency)>("SetFuncGenFrequency", {0, 8, 32}, c.One<double>(c.Real(0.001, 2000000))); }},
    {"GetFuncGenAmplitude", [](Ctx& c) { c.Status<decltype(::GetFuncGenAmplitude)>("GetFuncGenAmplitude", {0, 8}, c.One<double>()); }},
    {"SetFuncGenAmplitude", [](Ctx& c) { c.Status<decltype(::SetFuncGenAmplitude)>("SetFuncGenAmplitude", {0, 8, 32}, c.Real(-12, 12)); }},
    {"GetFuncGenSignalType", [](Ctx& c) { c.Status<decltype(::GetFuncGenSignalType)>("GetFuncGenSignalType", {0, 8, 32}, c.One<u16>()); }},
    {"SetFuncGenSignalType", [](Ctx& c) { c.Status<decltype(::SetFuncGenSignalType)>("SetFuncGenSignalType", {0, 8, 32}, c.Int<u16>(0, 5)); }},
    {"GetFuncGenDCOffset", [](Ctx& c) { c.Status<decltype(::GetFuncGenDCOffset)>("GetFuncGenDCOffset", {0, 8}, c.One<double>()); }},
    {"SetFuncGenDCOffset", [](Ctx& c) { c.Status<decltype(::SetFuncGenDCOffset)>("SetFuncGenDCOffset", {0, 8, 32}, c.Real(-12, 12)); }},
    {"GetFuncGenSymmetry", [](Ctx& c) { c.Status<decltype(::GetFuncGenSymmetry)>("GetFuncGenSymmetry", {0, 8, 32}, c.One<double>()); }},
    {"SetFuncGenSymmetry", [](Ctx& c) { c.Status<decltype(::SetFuncGenSymmetry)>("SetFuncGenSymmetry", {0, 8, 32}, c.Real(0, 100)); }},
    {"GetFuncGenOutputOn", [](Ctx& c) { c.Status<decltype(::GetFuncGenOutputOn)>("GetFuncGenOutputOn", {0, 8, 32}, c.One<u16>()); }},
    {"SetFuncGenOutputOn", [](Ctx& c) { c.Status<decltype(::SetFuncGenOutputOn)>("SetFuncGenOutputOn", {0, 8, 32}, c.Int<u16>(0, 1)); }},
    {"FillFuncGenMemory", [](Ctx& c) {
         // The caller's waveform holds `length` entries; lengths are kept allocatable.
         static const u32 lengths[] = {1024, 65535, 131072, 0, 1, 1023, 1025, 2048, 32760, 32761, 131073};
         const u32 length = lengths[c.In().Byte() % (sizeof lengths / sizeof *lengths)];
         c.Status<decltype(::FillFuncGenMemory)>("FillFuncGenMemory", {0, 8, 32}, length, c.Array<u16>(length));
     }},
    {"SetDigitalOutputs", [](Ctx& c) { c.Status<decltype(::SetDigitalOutputs)>("SetDigitalOutputs", {4}, c.In().Raw<u32>()); }},
    {"GetDigitalOutputs", [](Ctx& c) { c.Status<decltype(::GetDigitalOutputs)>("GetDigitalOutputs", {4}, c.In().Raw<u32>()); }},
    {"GetDigitalInputValues", [](Ctx& c) { c.Status<decltype(::GetDigitalInputValues)>("GetDigitalInputValues", {4}, c.In().Raw<u32>()); }},
    {"GetOneDigitalValue", [](Ctx& c) { c.Status<decltype(::GetOneDigitalValue)>("GetOneDigitalValue", {4}, c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"GetActiveKiv", [](Ctx& c) { c.Status<decltype(::GetActiveKiv)>("GetActiveKiv", {4}, c.In().Raw<u32>()); }},
    {"SetActiveKiv", [](Ctx& c) { c.Status<decltype(::SetActiveKiv)>("SetActiveKiv", {4}, c.In().Raw<u32>()); }},
    {"SetDACTarn", [](Ctx& c) { c.Status<decltype(::SetDACTarn)>("SetDACTarn", {4}, c.In().Raw<u32>(), c.In().Raw<u32>(), c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"SetMotorOn", [](Ctx& c) { c.Status<decltype(::SetMotorOn)>("SetMotorOn", {4}, c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"GetAvailableResolutions", [](Ctx& c) { c.Status<decltype(::GetAvailableResolutions)>("GetAvailableResolutions", {0}, c.Array<double>(20)); }},
    {"GetAvailableSensitivities", [](Ctx& c) { c.Status<decltype(::GetAvailableSensitivities)>("GetAvailableSensitivities", {0}, c.Array<double>(20)); }},
    {"ADC_Start", [](Ctx& c) { c.Measuring(); c.Status<decltype(::ADC_Start)>("ADC_Start", {0, 2}); }},
    {"ADC_Running", [](Ctx& c) { c.OneOf<decltype(::ADC_Running)>("ADC_Running", {0, 1}); }},
    {"ADC_Abort", [](Ctx& c) { c.Status<decltype(::ADC_Abort)>("ADC_Abort", {0, 2}); }},
    {"ADC_Triggered", [](Ctx& c) { c.OneOf<decltype(::ADC_Triggered)>("ADC_Triggered", {0, 2, 4, 6}); }},
    {"ADC_Ready", [](Ctx& c) { c.OneOf<decltype(::ADC_Ready)>("ADC_Ready", {0, 1}); }},
    {"ADC_GetData", [](Ctx& c) { c.Status<decltype(::ADC_GetData)>("ADC_GetData", {0, 4}, c.Record<u16>(), c.Record<u16>()); }},
    {"ADC_GetDataVolt", [](Ctx& c) { c.Status<decltype(::ADC_GetDataVolt)>("ADC_GetDataVolt", {0, 4}, c.Record<double>(), c.Record<double>()); }},
    {"GetResolution", [](Ctx& c) { c.Status<decltype(::GetResolution)>("GetResolution", {0}, c.One<u8>()); }},
    {"SetResolution", [](Ctx& c) { c.Status<decltype(::SetResolution)>("SetResolution", {0, 32}, c.Int<u8>(8, 8)); }},
    {"GetDCLevelStatus", [](Ctx& c) { c.Status<decltype(::GetDCLevelStatus)>("GetDCLevelStatus", {0, 4}); }},
    {"GetExternalClock", [](Ctx& c) { c.Status<decltype(::GetExternalClock)>("GetExternalClock", {0, 4}, c.One<u16>()); }},
    {"SetExternalClock", [](Ctx& c) { c.Status<decltype(::SetExternalClock)>("SetExternalClock", {0, 4, 32}, c.Int<u16>(0, 1)); }},
    {"FuncGenBurst", [](Ctx& c) { c.Status<decltype(::FuncGenBurst)>("FuncGenBurst", {0, 4}, c.In().Raw<u32>()); }},
    {"InPort", [](Ctx& c) { c.Value<decltype(::InPort)>("InPort", 0, 255, c.In().Raw<u16>()); }},
    {"OutPort", [](Ctx& c) {
         if (auto* f = Export<decltype(::OutPort)>("OutPort")) c.Timed("OutPort", [&] { f(c.In().Raw<u16>(), c.In().Byte()); return 0; });
     }},

    // The virtual card and its driver, faults on and off.
    {"load afresh", [](Ctx& c) { c.LoadAfresh(); }},
    {"driver present", [](Ctx& c) { SimSetDriverPresent(c.In().Byte() & 1); }},
    {"driver version", [](Ctx& c) { SimSetDriverVersion(c.Int<u32>(432, 1100)); }},
    {"card count", [](Ctx& c) { SimSetCardCount(c.In().Byte() % 4); }},
    {"registration fails", [](Ctx& c) { SimSetRegistrationFails(c.In().Byte() % 2, c.In().Byte() & 1); }},
    {"resources", [](Ctx& c) { SimSetResources(0, c.In().Byte() % 3); }},
    {"interrupt resource", [](Ctx& c) { SimSetInterruptResource(0, c.In().Byte() & 1); }},
    {"memory answers", [](Ctx& c) { SimSetMemoryAnswers(0, c.In().Byte() & 1); }},
    {"stuck busy", [](Ctx& c) { SimSetStuckBusy(0, c.In().Byte() & 1); }},
    {"vanished", [](Ctx& c) { SimSetVanished(0, c.In().Byte() & 1); }},
    {"vanish after", [](Ctx& c) { SimSetVanishAfter(0, c.Int<std::int64_t>(-1, 5000)); }},
    {"signal", [](Ctx& c) {
         // Kind 0 is a flat input: a trigger on it never comes.
         const u8 channel = c.Channel();
         const int kind = c.In().Byte() % 5;
         const double amplitude = c.Real(0, 100), frequency = c.Real(0, 1e8), offset = c.Real(-100, 100);
         SimSetSignal(0, channel, kind, amplitude, frequency, offset, c.Real(0, 360));
     }},
    {"noise", [](Ctx& c) { SimSetNoise(0, c.Channel(), c.Real(0, 1), c.In().Raw<std::uint64_t>()); }},
    {"external trigger", [](Ctx& c) {
         SimSetExternalTrigger(0, c.In().Byte() % 5, c.In().Raw<u32>(), c.In().Raw<u32>());
     }},
    {"memory byte", [](Ctx& c) {
         const u8 value = c.In().Byte();
         SimWriteMemory(0, c.In().Byte(), &value, 1);  // identification, date, calibration
     }},
};
constexpr std::size_t kRowCount = sizeof kRows / sizeof *kRows;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Ctx c(in);
    c.LoadAfresh();
    for (int steps = 0; !in.Empty() && steps < 64; ++steps) kRows[in.Byte() % kRowCount].run(c);
    if (!c.Exited()) c.Exit();
    return 0;
}
