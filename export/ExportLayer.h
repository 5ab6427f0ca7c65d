// The export layer's global state, shared by the sources of the exported functions.
//
// The layer owns the one engine. Loading the library creates it; ExitInstrument destroys it, and
// from then on no export touches it: status exports return stNotInitialised, the others 0, and
// nothing is written through the caller's pointers. No C++ exception crosses the C boundary:
// every export catches at its edge.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/adpxiq50.h"
#include "mv2840.h"

namespace exportlayer {

using engine::ROVAD50;

enum : std::uint16_t {
    stOk = MV_ST_OK,
    stInitFailed = MV_ST_INIT_FAILED,
    stNotInitialised = MV_ST_NOT_INITIALISED,
    stNotAvailable = MV_ST_NOT_AVAILABLE,
    stNoGenerator = MV_ST_NO_GENERATOR,
    stInvalidChannel = MV_ST_INVALID_CHANNEL,
    stInvalidValue = MV_ST_INVALID_VALUE,
};

class TEventHandler;

// The engine, null before loading has created it and after ExitInstrument.
extern std::unique_ptr<ROVAD50> Instrument;
extern std::unique_ptr<TEventHandler> EventHandler;
// InitInstrument has succeeded.
extern bool bInitialised;
// Volts per count of each channel: its sensitivity / 32768.
extern double rCh1VoltsPerCount;
extern double rCh2VoltsPerCount;
extern std::int32_t lSquareWaveFreq;

// What loading the library does: a new engine with its defaults (any engine before it is
// destroyed first), the event handler, automatic ranging off, bInitialised false.
void LoadInstrument() noexcept;

// Instrument types 2, 3 and 4 carry no calibration date and no serial number.
bool NoCalibrationData(const ROVAD50& e);

// The edge of every status export: no engine (after ExitInstrument) answers stNotInitialised;
// an exception that reaches the edge answers `failed`.
template <class Body>
std::uint16_t Status(Body&& body, std::uint16_t failed = stInvalidValue) noexcept {
    if (!Instrument) return stNotInitialised;
    try {
        return body(*Instrument);
    } catch (...) {
        return failed;
    }
}

// The edge of every export that returns a value rather than a status: no engine, or an exception
// that reaches the edge, answers `none`.
template <class Result, class Body>
Result Value(Body&& body, Result none = Result{}) noexcept {
    if (!Instrument) return none;
    try {
        return body(*Instrument);
    } catch (...) {
        return none;
    }
}

}  // namespace exportlayer
