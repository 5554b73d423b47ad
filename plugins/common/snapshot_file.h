// Snapshot files: the name from the time, a folder test that leaves the user's own files
// alone, and a write that never replaces a file (a second snapshot in the same millisecond
// takes the next free name with a counter).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace plugin {

// A fixed snapshot clock (milliseconds since 1970) for tests, read only while TANDELO_TEST is
// set.
inline constexpr const char* kSnapshotClockVariable = "TANDELO_SNAPSHOT_CLOCK_MS";

// Milliseconds since 1970, UTC: the test clock when set, else the system time.
std::uint64_t SnapshotClockMs();

// "<prefix> MMDDYYYY-HHMMSSmmm.bmp" for the time, UTC ("Viewer" for the viewer's snapshots,
// "Screen" for the viewport's).
std::string SnapshotName(std::uint64_t unixMs, const char* prefix = "Viewer");

// Whether a file can be created in the folder: probed with a uniquely named temporary that is
// removed at once.
bool FolderWritable(const std::filesystem::path& folder);

// Writes the bytes to a temporary beside the target and links it to `name`, or when that
// exists to "<stem> (2).bmp", "(3)" ... ; never replaces a file. The path written, or none.
std::optional<std::filesystem::path> WriteSnapshot(const std::filesystem::path& folder,
                                                   const std::string& name,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace plugin
