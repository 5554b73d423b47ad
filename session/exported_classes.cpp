// The exported classes CControl and CConnection.
#include "session/netsession.h"

CControl::CControl(void* handle) : tag(kTag), connection(handle) {}

CControl::~CControl() {
    // A stale object must not pass for a live one.
    *static_cast<volatile std::uint32_t*>(&tag) = 0;
}

void CControl::dump() {
    assertValid();
}

void CControl::assertValid() {}

CConnection::CConnection() : CConnection(nullptr, nullptr, SESSION_CREATE_ONLY) {}

CConnection::CConnection(const char* const* parameters, _MESSAGE_HOOK* hooks, int sessionType)
    : CControl(Connect(parameters, hooks, sessionType)) {
    tag = kTag;
}

CConnection::~CConnection() {
    *static_cast<volatile std::uint32_t*>(&tag) = 0;
    Disconnect(connection, /*destroy=*/1);
    connection = nullptr;
}
