/*
 * Runs the live side of polls: it sends questions and answers, carries out the operations on a
 * poll record, and filters and reshapes received poll messages. A question sent through Run
 * empties the set of users who have answered, and each live answer reaching a host in PostProcess
 * adds its sender to that set; mutex_ guards both. Away from the host, PostProcess checks where a
 * message comes from and joins the question's lines, giving the string layout that Answer later
 * relies on to count the choices. The two free functions at the end lead from a connection to its
 * engine.
 */
#include "session/polls/polls.h"

#include <cstring>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/attendee_list.h"
#include "session/delivery/connection.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/session_info.h"
#include "session/polls/poll_file.h"
#include "session/wire/link_alloc.h"
#include "session/wire/link_decode.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr int kPollChannel = 14;

// Takes over the message and frees it, so callers return null straight afterwards. The log line is
// written first because it reads the message.
void Drop(_CLINK* message, const char* why) {
    platform::DebugLine(std::string("polls: message from connection ") +
                        std::to_string(message->senderConnection) + " dropped: " + why);
    xFree(message);
}

// Replaces a question's strings with the question (its lines joined by LF) and its choices.
bool JoinQuestion(_CLINK* message) {
    const int type = bytesToInt(message->body, 2, 2);
    char** old = message->strings.list;
    std::size_t choicesAt = 0;
    // For a select question with the strings "Pick", "one", "", "A", "B" this gives two lines and
    // choicesAt 3. The new list is then "Pick\none", "A", "B", with a count of 3.
    const std::size_t lines = QuestionLineCount(type, old, message->count, choicesAt);
    const std::string question = JoinQuestionLines(old, lines);
    const std::size_t choices = IsSelectType(type) ? message->count - choicesAt : 0;
    const std::size_t pointers = 1 + choices;
    auto* block = static_cast<char**>(
        LinkAlloc(sizeof(char*) * pointers + question.size() + 1, /*zero=*/false));
    // Nothing in the message has changed yet, so the caller can still drop it in the normal way.
    if (block == nullptr) return false;
    char* text = reinterpret_cast<char*>(block + pointers);
    std::memcpy(text, question.c_str(), question.size() + 1);
    block[0] = text;
    for (std::size_t i = 0; i < choices; ++i) block[1 + i] = old[choicesAt + i];  // in the body
    // Only the old pointer array goes, and only after the choice pointers were copied out of it.
    // The choices' text stays in the message body, which must therefore live as long as the list.
    if ((message->flags & kClinkOwnsStrings) != 0) LinkFree(old);
    message->strings.list = block;
    message->count = static_cast<std::uint32_t>(pointers);
    // The flag marks the new array as the message's own, even when the old one was not.
    message->flags |= kClinkOwnsStrings;
    return true;
}

}  // namespace

// Builds the answer as a string list: the display name first, then either the essay text or "1"
// and "0" marks. The question message supplies the poll type and, for select types, the number of
// choices.
int PollEngine::Answer(int slot, const void* data, int count) {
    if (data == nullptr || count != 2) return platform::kErrorInvalidParameter;
    const auto* pair = static_cast<const void* const*>(data);
    const auto* question = static_cast<const _CLINK*>(pair[0]);
    // The length check makes sure the body reaches far enough for the type field to be read.
    if (!IsClink(question) || question->length < static_cast<std::int32_t>(kPollPrefixSize)) {
        return platform::kErrorInvalidParameter;
    }
    const int type = bytesToInt(question->body, 2, 2);
    if (!IsPollType(type)) return platform::kErrorInvalidParameter;

    std::vector<std::string> strings = {connection_.SessionText(kInfoDisplayName)};
    if (type == kPollEssay) {
        const auto* text = static_cast<const char*>(pair[1]);
        strings.emplace_back(text != nullptr ? text : "");
    } else if (IsSelectType(type)) {
        // String 0 is the joined question, so the rest are choices. A count of 4 means three
        // choices, and marks of 0, 5, 0 are sent as "0", "1", "0".
        const std::size_t choices =
            question->kind == kClinkStringList && question->count > 0 ? question->count - 1 : 0;
        const auto* marks = static_cast<const int*>(pair[1]);
        if (choices > 0 && marks == nullptr) return platform::kErrorInvalidParameter;
        for (std::size_t i = 0; i < choices; ++i) strings.emplace_back(marks[i] != 0 ? "1" : "0");
    } else {
        // Here the pointer's own value is the answer and must not be dereferenced.
        strings.emplace_back(reinterpret_cast<std::intptr_t>(pair[1]) != 0 ? "1" : "0");
    }
    const auto body = BuildAnswerBody(static_cast<std::uint16_t>(type), strings);
    if (!body) return platform::kErrorInvalidParameter;
    const std::string self = connection_.SessionText(kInfoUserId);
    // The user's own id goes along because the host's TakeAnswer refuses an answer without a
    // sender id.
    return SendOne(connection_, slot, kPollMessageId, *body, self.c_str(), kScrambleHeader);
}

int PollEngine::Run(_POLLING* poll, int operation) {
    // The range is checked before the record, so an unknown operation gives its own result even
    // when poll is null.
    if (operation < kPollingSend || operation > kPollingDecode) return kPollingUnknownOperation;
    if (poll == nullptr) return platform::kErrorInvalidParameter;
    switch (operation) {
        case kPollingSend: {
            const auto body = BuildQuestionBody(*poll);
            if (!body) return platform::kErrorInvalidParameter;
            const int sent =
                SendOne(connection_, kPollChannel, kPollMessageId, *body, nullptr, kScrambleBoth);
            // The set is emptied only after a successful send. If the send fails, the earlier
            // question stays current and its answers still count.
            if (sent == 0) {
                std::lock_guard lock(mutex_);
                answered_.clear();  // a new question: everyone may answer it once
            }
            return sent;
        }
        case kPollingSave:
            return SavePollFile(*poll, connection_.ConnectionId());
        case kPollingLoad:
            // While the connection is stopping, a load reports success and leaves the record
            // untouched.
            if (connection_.Stopping()) return platform::kErrorSuccess;
            return LoadPollFile(*poll);
        case kPollingFree:
            FreeLoadedPoll(*poll);
            return platform::kErrorSuccess;
        case kPollingEncode: {
            const auto code = EncodePollAnswer(*poll);
            if (!code) return platform::kErrorInvalidParameter;
            // The code is stored in the record, where a later send or save picks it up, and is
            // also the return value.
            poll->answer = *code;
            return *code;
        }
        // Given the range check above, only kPollingDecode gets here.
        default: {
            const auto code = DecodePollAnswer(*poll);
            return code ? *code : platform::kErrorInvalidParameter;
        }
    }
}

// Sender connection 0 is accepted without a lookup. Any other connection must be in the attendee
// list with a host's record, so an unlisted one is refused.
bool PollEngine::FromHostOrServer(const _CLINK* message) {
    if (message->senderConnection == 0) return true;
    const ClinkPtr record =
        connection_.Attendees().FindBySenderConnection(message->senderConnection);
    return record && IsHostRecord(record.get());
}

bool PollEngine::TakeAnswer(const _CLINK* message) {
    const char* sender = SenderBlockUserId(message);
    if (sender == nullptr) return false;
    // A listed attendee on the sending connection must be the one the block names.
    if (message->senderConnection != 0) {
        const ClinkPtr record =
            connection_.Attendees().FindBySenderConnection(message->senderConnection);
        const char* listed = GetString(record.get(), kInfoUserId);
        if (listed != nullptr && std::strcmp(listed, sender) != 0) return false;
    }
    std::lock_guard lock(mutex_);
    // insert reports true only when the id was not yet in the set, so testing and counting are one
    // step under the lock. A second answer from the same id gives false.
    return answered_.insert(sender).second;
}

// Returns the message to deliver, or null once it has been freed. Messages of any kind other than
// a string list pass through unchanged.
_CLINK* PollEngine::PostProcess(_CLINK* message) {
    if (!IsClink(message) || message->kind != kClinkStringList) return message;
    const bool replayed = (message->flags & kClinkReplayed) != 0;
    if (connection_.IsHost()) {
        if (message->count <= 1) return message;
        // Replayed answers skip TakeAnswer altogether, so playing back a recording neither depends
        // on the set of answered users nor adds to it.
        if (!replayed && !TakeAnswer(message)) {
            Drop(message, "no answer of a new sender");
            return nullptr;
        }
        message->messageId = kPollAnswerId;
        return message;
    }
    // This applies to messages of a single string or none as well, so it comes before the test on
    // the count.
    if (!replayed && !FromHostOrServer(message)) {
        Drop(message, "not from a host");
        return nullptr;
    }
    if (message->count > 1 && !JoinQuestion(message)) {
        Drop(message, "out of memory");
        return nullptr;
    }
    return message;
}

// The connection may hold another kind of poll hooks. The message is then handed back as it came.
_CLINK* PostProcessPollMessage(Connection& connection, _CLINK* message) {
    if (auto* engine = dynamic_cast<PollEngine*>(&connection.Polls())) {
        return engine->PostProcess(message);
    }
    return message;
}

int RunPolling(Connection& connection, _POLLING* poll, int operation) {
    if (auto* engine = dynamic_cast<PollEngine*>(&connection.Polls())) {
        return engine->Run(poll, operation);
    }
    return platform::kErrorInvalidParameter;
}

}  // namespace netsession
