// The library linked into the program that tests it, for harnesses that load it thousands of
// times: Reload stands for unloading and loading it again, without the cost of the loader.
#pragma once

#include "adpxiq50.h"
#include "ExportLayer.h"
#include "mv2840.h"

namespace robustness {

// Ends the present engine (as ExitInstrument does, when there is one) and loads the library's
// state afresh: module-level values back to what a fresh load holds, a new engine, not
// initialised.
inline void Reload() {
    if (exportlayer::Instrument) ExitInstrument();
    engine::ResetRangeLimits();
    engine::ClockModeShadow = 6;
    engine::ClockSelectShadow = 0;
    exportlayer::LoadInstrument();
}

}  // namespace robustness
