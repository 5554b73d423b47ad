#include "session/util/user_prompts.h"

#include <cstdio>
#include <mutex>

namespace netsession {
namespace {

// The prompts belong to the program, not to a connection: Connect asks before a
// connection exists for the caller to hold.
std::mutex gPromptsMutex;
std::optional<NETSESSION_PROMPTS> gPrompts;

}  // namespace

void SetUserPrompts(const NETSESSION_PROMPTS* prompts) {
    std::lock_guard lock(gPromptsMutex);
    if (prompts != nullptr) {
        gPrompts = *prompts;
    } else {
        gPrompts.reset();
    }
}

std::optional<NETSESSION_PROMPTS> UserPrompts() {
    std::lock_guard lock(gPromptsMutex);
    return gPrompts;
}

void ShowUserNotice(const char* text, const char* title) {
    const std::optional<NETSESSION_PROMPTS> prompts = UserPrompts();
    if (prompts && prompts->showNotice != nullptr) {
        prompts->showNotice(prompts->context, text, title);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n", title != nullptr ? title : "", text != nullptr ? text : "");
}

}  // namespace netsession
