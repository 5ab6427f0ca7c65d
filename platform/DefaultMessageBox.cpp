// The message box where there is no window system to show it: one line on standard error.
#include <cstdio>

#include "MessageBox.h"

namespace platform {

void DefaultMessageBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace platform
