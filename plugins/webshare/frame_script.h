// The script that the co-browse window injects into every frame of every page, in the
// isolated world: it numbers the documents, reports what the user does in them, and applies
// the commands the plug-in sends. Its reports reach the plug-in as console lines that start
// with the run's secret; the page's own scripts see neither its functions nor the secret.
#pragma once

#include <string>

namespace webshare {

// The script's source for one run.
std::string FrameScriptSource(const std::string& secret);

// The name under which the top frame's copy takes commands (in the isolated world).
inline constexpr const char* kCommandEntry = "__tandeloCoBrowse";

}  // namespace webshare
