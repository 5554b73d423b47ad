// The file-transfer side of this PC's drives: the path mapping itself is the platform's
// (platform/drive_map.h); here are the facts a drives reply carries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/drive_map.h"

namespace ftx {

using platform::CaseSensitiveFs;
using platform::Drive;
using platform::kErrorInvalidName;
using platform::ListDrives;
using platform::LocalToWire;
using platform::WireName;
using platform::WireToLocal;

// Facts of a drive as the drives reply carries them.
struct DriveFacts {
    std::uint32_t type = 3;
    std::string fsName;
    std::uint32_t fsFlags = 0;
    std::uint32_t maxComponent = 255;
    std::string displayName;
    std::uint32_t serial = 0;
    std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
};
// Scales volume figures so that every count fits 32 bits.
void FillClusters(std::uint64_t blockSize, std::uint64_t freeBlocks, std::uint64_t totalBlocks,
                  DriveFacts& out);

}  // namespace ftx
