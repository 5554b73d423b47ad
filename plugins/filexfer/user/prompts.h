// The user's two questions about an incoming transfer: where files go ("Confirm Incoming File
// Transfer") and whether an existing file is replaced ("Confirm Replace"). A question is asked
// without waiting: the answer comes back once, through the callback, on whatever thread the
// prompts run on. The link layer hands it to its inbound worker, so no thread waits for the
// user. Without a GUI the questions are answered Cancel (HeadlessPrompts).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ftxuser {

// The answers of "Confirm Replace", by the ids of its buttons.
enum class ReplaceAnswer : int { kYes = 6, kYesToAll = 3, kNo = 7, kCancel = 2 };

// The answer of "Confirm Incoming File Transfer": accepted with an existing local folder
// (the prompt has created a missing one when the user agreed), or refused.
struct DestinationAnswer {
    bool accepted = false;
    std::string folder;  // local (UTF-8) path, without a trailing "/" except for "/"
};

class Prompts {
  public:
    virtual ~Prompts() = default;
    // proposal: a local folder. The callback runs exactly once, unless Close came first.
    virtual void AskDestination(std::string proposal,
                                std::function<void(DestinationAnswer)> answer) = 0;
    // text: the prompt text, with the target's local path.
    virtual void AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) = 0;
    // Closes every open prompt (each answers Cancel) and waits, within a bound, until no
    // prompt's code runs any more. Nothing asked afterwards is shown.
    virtual void Close() = 0;
};

// No GUI: every question is answered Cancel at once, with a debug line.
class HeadlessPrompts final : public Prompts {
  public:
    void AskDestination(std::string proposal,
                        std::function<void(DestinationAnswer)> answer) override;
    void AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) override;
    void Close() override {}
};

}  // namespace ftxuser
