// The coding of a stored file: the whole backed-up file as one raw deflate stream (no zlib
// header, no trailer, no length), made at compression level 6 with a 15-bit window, memory
// level 8 and the default strategy. Nothing else of the file (name, size, times) is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recovery {

// The stream of data. 0, or 8 (ERROR_NOT_ENOUGH_MEMORY) when the compressor cannot start.
int DeflateStoredFile(std::string_view data, std::string& stream);

// Reads a stream back with a raw inflater to the stream's end. 0, or 13 (ERROR_INVALID_DATA)
// when the stream is damaged, ends early, is followed by further bytes, or would inflate to
// more than maxSize bytes; out is then empty.
int InflateStoredFile(std::string_view stream, std::uint64_t maxSize, std::string& out);

}  // namespace recovery
