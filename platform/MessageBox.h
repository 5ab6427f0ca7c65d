// The modal message box: every text goes to one replaceable sink.
#pragma once

#include <functional>
#include <string>

namespace platform {

using MessageSink = std::function<void(const std::string& text)>;

// Shows the text and returns when the user has closed the box. The default sink writes the text
// as one line on standard error.
void ShowMessage(const std::string& text);

// Replaces the sink; an empty function restores the default. Returns the sink that was in place.
MessageSink SetMessageSink(MessageSink sink);

}  // namespace platform
