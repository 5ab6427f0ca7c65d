// Unloading on Windows. The loader calls DllMain under its lock, and after it the run-time library
// destroys the module's static objects.
//
// At FreeLibrary the process goes on, so the library releases what it holds: the engine, if
// ExitInstrument has not destroyed it, goes with the export layer's state; with it go its window
// timer (which would otherwise tick into code no longer there), its buffers and its card handle.
// That takes KillTimer, the driver's close and the heap, none of which loads a library, starts a
// thread or waits for one.
//
// At the end of the process nothing is released: other threads are gone, other modules may be
// detached already and the system reclaims memory, handles and timers itself. The engine is
// abandoned before the static objects are destroyed, so that their destruction does no work.
#if defined(_WIN32)
#include <windows.h>

#include "ExportLayer.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        [[maybe_unused]] exportlayer::ROVAD50* engine = exportlayer::Instrument.release();
        [[maybe_unused]] exportlayer::TEventHandler* handler = exportlayer::EventHandler.release();
    }
    return TRUE;
}
#endif
