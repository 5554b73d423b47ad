#include "plugins/filexfer/engine/drive_map.h"

#include <algorithm>

namespace ftx {

void FillClusters(std::uint64_t blockSize, std::uint64_t freeBlocks, std::uint64_t totalBlocks,
                  DriveFacts& out) {
    std::uint64_t bytesPerSector = 512;
    std::uint64_t sectorsPerCluster = std::max<std::uint64_t>(1, blockSize / bytesPerSector);
    std::uint64_t clusterBytes = bytesPerSector * sectorsPerCluster;
    std::uint64_t freeBytes = freeBlocks * blockSize, totalBytes = totalBlocks * blockSize;
    while (totalBytes / clusterBytes > 0xFFFFFFFFull || sectorsPerCluster * 2 == 0) {
        sectorsPerCluster *= 2;
        clusterBytes = bytesPerSector * sectorsPerCluster;
    }
    out.bytesPerSector = static_cast<std::uint32_t>(bytesPerSector);
    out.sectorsPerCluster = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorsPerCluster, 0xFFFFFFFFull));
    out.freeClusters = static_cast<std::uint32_t>(freeBytes / clusterBytes);
    out.totalClusters = static_cast<std::uint32_t>(totalBytes / clusterBytes);
}

}  // namespace ftx
