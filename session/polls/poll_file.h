// Poll files (*.poll): a recording file's head at offset 8 (message 5000 on channel 8, no
// flags, the length field 1037, the strings "2", "0", "Quorvix", "", "", "0", "0", "0", "0",
// "V1.0.1.0", zeros up to offset 1050), eight zero bytes, then at offset 1058 the header of the
// poll question (message 3 on channel 14, flag 0x0020) and from 1074 its body, scrambled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "session/polls/polls_codec.h"

namespace netsession {

inline constexpr std::size_t kPollFileQuestionOffset = 1058;
inline constexpr const char* kPollFileMaker = "Quorvix";
// A poll file is one question: anything larger is no poll file.
inline constexpr std::size_t kMaxPollFileSize = 16u << 20;

// The file's bytes for the record's question. None when the question cannot be built.
std::optional<std::vector<std::uint8_t>> BuildPollFile(const _POLLING& poll,
                                                       std::uint16_t connectionId);

// Reads a poll file's bytes into the record: type, answer code, question (lines joined by LF)
// and, for the select types, the choices, all in one block that becomes poll.loaded (free it
// with FreeLoadedPoll). Returns 0 (an empty file loads nothing), kErrorBadFormat (11) for bytes
// that are no poll file, or kErrorNotEnoughMemory; the record is unchanged on failure.
int ParsePollFile(std::span<const std::uint8_t> bytes, _POLLING& poll);

// Saves the record to poll.path (written whole or not at all). 0 or a Win32 error.
int SavePollFile(const _POLLING& poll, std::uint16_t connectionId);

// Loads poll.path into the record: 0, 11 for a file that is no poll file, or a Win32 error.
int LoadPollFile(_POLLING& poll);

// Releases what a load allocated and clears poll.loaded.
void FreeLoadedPoll(_POLLING& poll);

}  // namespace netsession
