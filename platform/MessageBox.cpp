// The modal message box and its replaceable sink.
#include "MessageBox.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

void DefaultSink(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

MessageSink& Sink() {
    static MessageSink sink = DefaultSink;
    return sink;
}

}  // namespace

void ShowMessage(const std::string& text) {
    MessageSink sink = Sink();  // a copy, so a sink may replace itself
    sink(text);
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = std::move(Sink());
    Sink() = sink ? std::move(sink) : MessageSink(DefaultSink);
    return previous;
}

}  // namespace platform
