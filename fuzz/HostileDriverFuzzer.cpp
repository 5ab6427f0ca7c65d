// Fuzz target: the library over a kernel driver and card that answer everything from the input.
// Each input brings the card up (twice, when the first bring-up fails), reads the
// identification, measures through every measuring export the library has, and ends with
// ExitInstrument. Checked on every input: no crash or sanitizer report, statuses only from the
// table, every call within a fixed budget of card accesses, the library's side of the driver
// protocol (record sizes, open handles, registrations), and nothing registered or open at the
// end.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "FuzzSupport.h"
#include "HostileDriver.h"
#include "mv2840.h"
#include "MessageBox.h"
#include "InProcessLibrary.h"

namespace {

using fuzzing::Driver;
using fuzzing::ExpectStatus;

// A longest legitimate call: a bring-up reads a few thousand bits of serial memory; a
// measurement reads two records of up to 132002 bytes and waits for the card a bounded number of
// polls. A call beyond this budget is waiting on the card without bound.
constexpr std::uint64_t kAccessBudget = 4000000;

template <class F, class... A>
auto Call(F* f, A... a) {
    Driver().ResetAccesses();
    return f(a...);
}

// Caller arrays of exactly the present record length.
template <class T, class F>
void ReadOut(F* f, const char* name, std::initializer_list<unsigned> allowed = {MV_ST_OK}) {
    const std::int32_t n = Call(GetRecordLength);
    if (n < 0 || n > 132000) fuzzing::Failed("a record length out of its range", "GetRecordLength", n);
    auto ch1 = fuzzing::CallerArray<T>(std::size_t(n)), ch2 = fuzzing::CallerArray<T>(std::size_t(n));
    ExpectStatus(name, Call(f, ch1.get(), ch2.get()), allowed);
}

void Measure() {
    ExpectStatus("StartMeasurement", Call(StartMeasurement), {MV_ST_OK, MV_ST_NOT_INITIALISED, MV_ST_NOT_AVAILABLE});
    ReadOut<std::uint16_t>(GetMeasurementRaw, "GetMeasurementRaw");
    ReadOut<double>(GetMeasurement, "GetMeasurement");
    ExpectStatus("ADC_Start", Call(ADC_Start), {MV_ST_OK, MV_ST_NOT_INITIALISED});
    ExpectStatus("ADC_Ready", Call(ADC_Ready), {0, 1});
    ExpectStatus("ADC_Triggered", Call(ADC_Triggered), {0, 2, 4, 6});
    ReadOut<std::uint16_t>(ADC_GetData, "ADC_GetData", {MV_ST_OK, MV_ST_NOT_AVAILABLE});
    ExpectStatus("ADC_Start", Call(ADC_Start), {MV_ST_OK, MV_ST_NOT_INITIALISED});
    ReadOut<double>(ADC_GetDataVolt, "ADC_GetDataVolt", {MV_ST_OK, MV_ST_NOT_AVAILABLE});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetMessageSink([](const std::string&) {});
    Driver().SetAccessBudget(kAccessBudget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Driver().Start(data, size);
    std::uint16_t status = Call(InitInstrument, std::uint16_t(0x300));
    ExpectStatus("InitInstrument", status, {MV_ST_OK, MV_ST_INIT_FAILED});
    if (status != MV_ST_OK) ExpectStatus("InitInstrument", Call(InitInstrument, std::uint16_t(0)), {MV_ST_OK, MV_ST_INIT_FAILED});
    std::uint32_t serial = 0, date = 0;
    ExpectStatus("GetSerialNumber", Call(GetSerialNumber, &serial), {MV_ST_OK, MV_ST_NOT_AVAILABLE});
    ExpectStatus("GetCalibrationDate", Call(GetCalibrationDate, &date), {MV_ST_OK, MV_ST_NOT_AVAILABLE});
    Measure();
    ExpectStatus("ExitInstrument", Call(ExitInstrument), {MV_ST_OK});
    if (Driver().Registrations() != 0) fuzzing::Failed("a card stays registered", "ExitInstrument", Driver().Registrations());
    if (Driver().OpenHandles() != 0) fuzzing::Failed("a device handle stays open", "ExitInstrument", Driver().OpenHandles());
    robustness::Reload();
    return 0;
}
