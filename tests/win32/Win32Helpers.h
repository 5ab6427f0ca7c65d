// What the Windows tests share: a module loaded with LoadLibrary, a watch that closes the message
// boxes the thread shows (keeping what they showed), and a message loop of the test's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A module loaded for the length of a scope.
class LoadedModule {
public:
    explicit LoadedModule(const char* file) : handle_(LoadLibraryA(file)) {}
    ~LoadedModule() { Free(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE handle() const { return handle_; }
    void Free() {
        if (handle_) FreeLibrary(handle_);
        handle_ = nullptr;
    }
    const void* ByName(const char* name) const {
        return reinterpret_cast<const void*>(GetProcAddress(handle_, name));
    }
    const void* ByOrdinal(unsigned ordinal) const {
        return reinterpret_cast<const void*>(GetProcAddress(handle_, MAKEINTRESOURCEA(ordinal)));
    }
    template <class F>
    F Fn(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
    }

private:
    HMODULE handle_;
};

// While it exists, every message box that the calling thread shows is noted and closed at once,
// as a user would close it by pressing OK.
class MessageBoxWatch {
public:
    struct Box {
        std::string caption;
        std::string text;
        HWND owner;
        bool owner_disabled;  // the box is modal to its owner
    };

    MessageBoxWatch() {
        current_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxWatch() {
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    MessageBoxWatch(const MessageBoxWatch&) = delete;
    MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;

    bool hooked() const { return hook_ != nullptr; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Box& b : boxes) texts.push_back(b.text);
        return texts;
    }

    std::vector<Box> boxes;

private:
    // A box is read once its dialog loop runs (its text is set after it is first activated) and
    // then closed, from a timer of its own.
    static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_ACTIVATE && current_) {
            const HWND window = reinterpret_cast<HWND>(wparam);
            char name[64] = "";
            GetClassNameA(window, name, sizeof name);
            if (std::string(name) == "#32770") SetTimer(window, kReadTimer, 1, ReadAndClose);
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static void CALLBACK ReadAndClose(HWND window, UINT, UINT_PTR id, DWORD) {
        KillTimer(window, id);
        if (!current_) return;
        Box box;
        char text[512] = "";
        GetWindowTextA(window, text, sizeof text);
        box.caption = text;
        EnumChildWindows(window, FindText, reinterpret_cast<LPARAM>(&box.text));
        box.owner = GetWindow(window, GW_OWNER);
        box.owner_disabled = box.owner != nullptr && !IsWindowEnabled(box.owner);
        current_->boxes.push_back(box);
        EndDialog(window, IDOK);
    }
    // The text is the one static control that has any.
    static BOOL CALLBACK FindText(HWND child, LPARAM found) {
        char cls[64] = "", text[512] = "";
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0) {
            *reinterpret_cast<std::string*>(found) = text;
            return FALSE;
        }
        return TRUE;
    }

    static inline MessageBoxWatch* current_ = nullptr;
    static constexpr UINT_PTR kReadTimer = 0x2840;
    HHOOK hook_ = nullptr;
};

// Runs the test's own message loop, as a Windows program runs its loop, for the given time.
inline void RunMessageLoop(UINT milliseconds) {
    const UINT_PTR stop = SetTimer(nullptr, 0, milliseconds, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == stop) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, stop);
}
