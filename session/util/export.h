// Marks the functions and classes that libnetsession.so exports to the console, the remote
// agent and the plug-in hosts.
#pragma once

#define NETSESSION_API __attribute__((visibility("default")))
