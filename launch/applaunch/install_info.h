// The installation as the applet sees it: the one-time Installed mark and the Version text of
// the client key.
#pragma once

#include <cstdint>

namespace applaunch {

// Deletes Installed from the client key: 0 when it was there, else the error (2 when it was
// missing, 5 when the key may not be changed).
int CheckInstall();

// Version into buffer with a registry query's rules (see applaunch.h).
int ReadVersion(unsigned char* buffer, std::uint32_t* size);

}  // namespace applaunch
