// A link context for the fuzz targets: every message it is handed is read through and freed.
#pragma once

#include "memory_stream.h"
#include "session/wire/link_context.h"
#include "session/wire/link_message.h"

namespace fuzzing {

class ReadingContext : public netsession::LinkContext {
  public:
    void RouteControl(_CLINK* message) override { Consume(message); }
    void DeliverToSlot(_CLINK* message, int) override { Consume(message); }
    // The input is the only peer: a request stream that is "reopened" stays the same one.
    int ReopenRequestStream(netsession::StreamSlot, int) override { return 0; }

  private:
    static void Consume(_CLINK* message) {
        ReadEverything(message);
        xFree(message);
    }
};

}  // namespace fuzzing
