// The connection's side of the session settings file and of downloads: InitIniFile,
// GetIniValue and Download go through the proxy the connection uses, with its credentials
// for the proxy's challenges only.
#pragma once

#include <cstddef>

#include "session/download/download.h"
#include "session/download/settings_file.h"

namespace netsession {

class Connection;

// The download options of the connection: its proxy ("host:port") when one is given, else the
// system's setting; the proxy credentials; the stop event.
DownloadOptions ConnectionDownloadOptions(Connection& connection);

// InitIniFile: sets the role and settings prefix from the session type; an off-line
// connection, or one that has its file already, answers 0; otherwise downloads the session's
// settings file (session id and user id from the connection parameters). 0 or the error.
int InitSessionSettings(Connection& connection, const char* webServer, int sessionType, bool https);

// GetIniValue: the value (or the chosen default) copied into buffer, cut to size - 1 bytes;
// the buffer is left as it is when there is neither.
void GetSessionSetting(Connection& connection, const char* section, const char* key, char* buffer,
                       int size, const IniDefaults& defaults);

}  // namespace netsession
