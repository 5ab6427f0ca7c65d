// The modal message box: every text goes to one replaceable sink.
#pragma once

#include <functional>
#include <string>

namespace platform {

using MessageSink = std::function<void(const std::string& text)>;

// Shows the text and returns when the user has closed the box. The default sink is
// DefaultMessageBox.
void ShowMessage(const std::string& text);

// Replaces the sink; an empty function restores the default. Returns the sink that was in place.
MessageSink SetMessageSink(MessageSink sink);

// The platform's own box: on Windows a modal message box, owned by the thread's active window,
// with the program's name as its caption; elsewhere one line on standard error.
void DefaultMessageBox(const std::string& text);

}  // namespace platform
