// The library's life (loading, InitInstrument, ExitInstrument), the export layer's global state,
// TEventHandler and the identification exports.
#include <cstdint>
#include <memory>

#include "export/ExportLayer.h"

namespace exportlayer {

std::unique_ptr<ROVAD50> Instrument;
std::unique_ptr<TEventHandler> EventHandler;
bool bInitialised = false;
double rCh1VoltsPerCount = 0;
double rCh2VoltsPerCount = 0;
std::int32_t lSquareWaveFreq = 0;

// Follows the engine's settings notification: each channel's sensitivity is set again as a
// double, as SetSensitivity would, and the conversion factors follow.
class TEventHandler {
public:
    explicit TEventHandler(ROVAD50& engine) {
        engine.OnSettingsChanged = [this](ROVAD50* sender) { HandleSettingsChanged(sender); };
    }
    void HandleSettingsChanged(ROVAD50* /*sender*/) {
        const double d1 = double(Instrument->rCh1Sens());
        Instrument->SetrCh1Sens(d1);
        rCh1VoltsPerCount = double(Instrument->rCh1Sens()) / 32768;
        const double d2 = double(Instrument->rCh2Sens());
        Instrument->SetrCh2Sens(d2);
        rCh2VoltsPerCount = double(Instrument->rCh2Sens()) / 32768;
    }
};

// The engine with its defaults, the event handler, automatic ranging off. No card is touched.
// Should the engine's buffers not be had, the library loads without an engine and answers as
// after ExitInstrument.
void LoadInstrument() noexcept {
    try {
        EventHandler.reset();
        Instrument.reset();
        bInitialised = false;
        lSquareWaveFreq = 0;
        Instrument = std::make_unique<ROVAD50>(nullptr);
        EventHandler = std::make_unique<TEventHandler>(*Instrument);
        Instrument->SetbCh1AutoRanging(false);
        Instrument->SetbCh2AutoRanging(false);
        rCh1VoltsPerCount = double(Instrument->rCh1Sens()) / 32768;
        rCh2VoltsPerCount = double(Instrument->rCh2Sens()) / 32768;
    } catch (...) {
        EventHandler.reset();
        Instrument.reset();
    }
}

namespace {

// Runs once, when the library is loaded.
struct LibraryLoad {
    LibraryLoad() { LoadInstrument(); }
} library_load;

}  // namespace

bool NoCalibrationData(const ROVAD50& e) {
    return e.FInstrumentType == 2 || e.FInstrumentType == 3 || e.FInstrumentType == 4;
}

}  // namespace exportlayer

using namespace exportlayer;

extern "C" {

MV2840_API std::uint16_t MV2840_CALL InitInstrument(std::uint16_t address) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (bInitialised) return stOk;
        if (e.FUsesHardwareAddress) e.nHardwareAddress = std::int32_t(std::uint32_t(address));
        if (!e.Initialise()) return stInitFailed;
        bInitialised = true;
        return stOk;
    }, stInitFailed);
}

MV2840_API std::uint16_t MV2840_CALL ExitInstrument(void) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        e.Finalise();
        Instrument.reset();  // closes the card and frees the buffers
        EventHandler.reset();
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetCalibrationDate(std::uint32_t* date) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (NoCalibrationData(e)) return stNotAvailable;
        const platform::DateTime t = e.ReadCalibrationDate();
        *date = t.Day() * 16777216u + t.Month() * 65536u + std::uint32_t(t.Year());
        return stOk;
    });
}

MV2840_API std::uint16_t MV2840_CALL GetSerialNumber(std::uint32_t* serial) {
    return Status([&](ROVAD50& e) -> std::uint16_t {
        if (NoCalibrationData(e)) {
            *serial = 0;
            return stNotAvailable;
        }
        *serial = std::uint32_t(e.FSerialNumber);
        return stOk;
    });
}

}  // extern "C"
