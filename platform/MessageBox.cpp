// The modal message box and its replaceable sink.
#include "MessageBox.h"

#include <utility>

namespace platform {
namespace {

MessageSink& Sink() {
    static MessageSink sink = DefaultMessageBox;
    return sink;
}

}  // namespace

void ShowMessage(const std::string& text) {
    MessageSink sink = Sink();  // a copy, so a sink may replace itself
    sink(text);
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = std::move(Sink());
    Sink() = sink ? std::move(sink) : MessageSink(DefaultMessageBox);
    return previous;
}

}  // namespace platform
