/* Loads the simulated module, brings the virtual card up, measures, lets the engine's timer run
 * in a message loop, and ends the process with the engine still measuring: exit code 42, or the
 * step that failed. */
#include <stdint.h>
#include <windows.h>

typedef uint16_t(__stdcall* StatusFn)(void);
typedef uint16_t(__stdcall* InitFn)(uint16_t);

int main(void) {
    HMODULE sim = LoadLibraryA("DLLsim.dll");
    if (sim == NULL) return 1;
    InitFn init = (InitFn)(void*)GetProcAddress(sim, "InitInstrument");
    StatusFn start = (StatusFn)(void*)GetProcAddress(sim, "StartMeasurement");
    if (init == NULL || start == NULL) return 2;
    if (init(0) != 0 || start() != 0) return 3;
    UINT_PTR stop = SetTimer(NULL, 0, 30, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == NULL && msg.wParam == stop) break;
        DispatchMessageA(&msg);
    }
    return 42;
}
