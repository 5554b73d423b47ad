// What hook delivery, Send and the exports need of the connection's feature engines: the
// plug-in host, the recorder, the document store, polls and the reboot step. Each engine
// derives from its interface and is installed into the connection. The base classes are
// the behaviour of a connection without that engine: no plug-in runs, nothing records, and
// the requests that only the engine can carry out answer kErrorInvalidParameter.
#pragma once

#include <cstdint>
#include <span>

#include "platform/errors.h"
#include "session/wire/link_message.h"

namespace netsession {

class PluginHostHooks {
  public:
    virtual ~PluginHostHooks() = default;

    // The plug-in receiver of a plug-in slot (and of the whiteboard forwarder): takes over the
    // wrapped message. Without a plug-in host the message is released.
    virtual void Receive(CMessage* message, int slot) { delete message; }
    // True while the slot's plug-in runs (Init done, Start not yet returned).
    virtual bool Running(int slot) const { return false; }
    // True while the slot's start thread exists.
    virtual bool StartThreadExists(int slot) const { return false; }
    // The plug-in's GetData (argument) while it runs and exports it.
    virtual void* GetData(int slot, void* argument) { return nullptr; }
    // The file name of a plug-in entry, given when the entry is installed.
    virtual void SetFileName(int slot, const char* fileName) {}
    // Stops every plug-in (a local 2002 to every served slot); with wait, waits for them.
    virtual void StopAll(bool wait) {}
    // Stops the slot's plug-in; with wait, waits for its start thread.
    virtual void Stop(int slot, bool wait) {}
    // Waits for the plug-in records at the end of the dispatch threads.
    virtual void WaitForRecords() {}
};

class RecorderHooks {
  public:
    virtual ~RecorderHooks() = default;

    // Stops recording or playback.
    virtual void Stop(bool quiet) {}
    // The export plug-in's reply bytes; false when no export runs (the caller then stops
    // slot 6's plug-in).
    virtual bool ExportReply(const void* data, int count) { return false; }
    // Applied after a local start of a slot.
    virtual void AfterLocalStart(int slot) {}
    // Every decoded received message but batches (borrowed; the recorder takes its own
    // reference when it keeps it).
    virtual void OfferReceived(_CLINK* message) {}
    // Every built message, in clear: its 16-byte header and payload.
    virtual void OfferBuilt(std::span<const std::uint8_t> message) {}
    // False when the slot's plug-in was started by a playback: its start and stop are then
    // only noticed locally (Send codes 27 and 28), not announced to the session.
    virtual bool AnnounceStart(int slot) const { return true; }
};

class DocumentHooks {
  public:
    virtual ~DocumentHooks() = default;

    // A document store request; 0 or a Win32 error.
    virtual int Request(int operation, const void* data, int count) {
        return platform::kErrorInvalidParameter;  // no document store on this connection
    }
    // The reply step that every slot-16 message passes before its hook: returns the message
    // to deliver (the reference passes through), or null when it was consumed.
    virtual _CLINK* FilterReply(_CLINK* message) { return message; }
};

class PollHooks {
  public:
    virtual ~PollHooks() = default;

    // A poll answer on the slot; 0 or a Win32 error.
    virtual int Answer(int slot, const void* data, int count) {
        return platform::kErrorInvalidParameter;  // no poll engine on this connection
    }
};

class RebootHooks {
  public:
    virtual ~RebootHooks() = default;

    // Accepting the host's reboot request (the request message is borrowed); 0 or an error.
    virtual int Accept(_CLINK* request) {
        return platform::kErrorInvalidParameter;  // no reboot support on this connection
    }
};

}  // namespace netsession
