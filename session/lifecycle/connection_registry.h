// The set of live connections. A handle that an export receives is looked up here by its
// value and never read: a null, foreign or freed pointer is simply not found.
#pragma once

#include <memory>

namespace netsession {

class Connection;

// Adds a new connection; its handle is the record's address.
void RegisterConnection(std::shared_ptr<Connection> connection);

// The live connection behind the handle, or null.
std::shared_ptr<Connection> FindConnection(const void* handle);

// Takes the connection out of the set (the handle turns bad from now on) and returns it;
// null when it was not live. Only one caller ever gets a given connection.
std::shared_ptr<Connection> UnregisterConnection(const void* handle);

// The handle of a connection: the address of the record's link context, which is also what
// the connection's link messages carry.
void* HandleOf(Connection& connection);

}  // namespace netsession
