// What netsession asks of, or tells, the user: the proxy credentials (dialog 101, "Proxy
// Authentication"), the proxy server (dialog 102, "Proxy Server") and the manual-reboot
// notice. netsession has no windows of its own: a program with a user interface installs
// these prompts, once for the process, before it connects. Without them a dialog answers as
// cancelled and the notice goes to stderr.
#pragma once

#include <cstddef>
#include <optional>

// The caller's prompts. Each function may be null; context is handed back to each.
struct NETSESSION_PROMPTS {
    // Dialog 101. Each buffer holds kPromptFieldSize bytes and comes in empty; the answer goes
    // in NUL-terminated. Non-zero for "OK", 0 for "Cancel".
    int (*askProxyCredentials)(void* context, char* user, char* password, char* domain);
    // Dialog 102, as above.
    int (*askProxyServer)(void* context, char* server, char* port);
    // A message box with an OK button: the notice's text and title.
    void (*showNotice)(void* context, const char* text, const char* title);
    void* context;
};

namespace netsession {

// The room of each edit value of the dialogs: 63 characters and the terminator.
inline constexpr std::size_t kPromptFieldSize = 64;

// Keeps a copy of the prompts for the process; null removes them.
void SetUserPrompts(const NETSESSION_PROMPTS* prompts);
// The prompts installed, if any.
std::optional<NETSESSION_PROMPTS> UserPrompts();

// Shows the notice through the installed prompts, else writes it to stderr.
void ShowUserNotice(const char* text, const char* title);

}  // namespace netsession
