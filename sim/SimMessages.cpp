// The message box of the simulated variant: every text shown is kept for the caller to read
// back, and still written to standard error as the default box does.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mv2840_sim.h"
#include "MessageBox.h"

namespace {

std::mutex messages_mutex;
std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

struct CaptureMessages {
    CaptureMessages() {
        platform::SetMessageSink([](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(messages_mutex);
                Messages().push_back(text);
            }
            std::fprintf(stderr, "%s\n", text.c_str());
        });
    }
} capture_messages;

}  // namespace

extern "C" {

MV2840_API std::uint32_t MV2840_CALL SimMessageCount(void) {
    std::lock_guard<std::mutex> lock(messages_mutex);
    return std::uint32_t(Messages().size());
}

MV2840_API std::int32_t MV2840_CALL SimGetMessage(std::uint32_t index, char* text, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(messages_mutex);
    if (index >= Messages().size()) return 0;
    const std::string& message = Messages()[index];
    if (text != nullptr && size > 0) {
        const std::size_t n = message.size() < size - 1 ? message.size() : size - 1;
        std::memcpy(text, message.data(), n);
        text[n] = '\0';
    }
    return std::int32_t(message.size());
}

MV2840_API void MV2840_CALL SimClearMessages(void) {
    std::lock_guard<std::mutex> lock(messages_mutex);
    Messages().clear();
}

}  // extern "C"
