// The modal message box on Windows. It is owned by the calling thread's active window, which it
// disables until the user closes it; without one it disables every window of the thread.
#include <windows.h>

#include <string>

#include "MessageBox.h"

namespace platform {

void DefaultMessageBox(const std::string& text) {
    // The caption is the program's name, the file name of its executable without the extension.
    char path[MAX_PATH] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string caption(path, length < MAX_PATH ? length : 0);
    caption.erase(0, caption.find_last_of("\\/:") + 1);  // npos + 1 is 0
    if (const auto dot = caption.rfind('.'); dot != std::string::npos && dot > 0) caption.erase(dot);
    const HWND owner = GetActiveWindow();
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | (owner ? 0u : UINT(MB_TASKMODAL)));
}

}  // namespace platform
