// The records that ftxhost and ftxuser exchange: the module header, the engine frame and the
// smart-transfer packet header, the two begin blocks, the remote-file-operation record, the
// smart-transfer file information, the find-data record, and the merge engine's entry and
// action records. Offsets and widths are the wire's; everything is little-endian and packed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ftx {

// ---- module header: control code, packet kind, session id ----
inline constexpr std::size_t kModuleHeaderSize = 12;
inline constexpr std::size_t kModuleCodeOffset = 0;
inline constexpr std::size_t kModuleKindOffset = 4;
inline constexpr std::size_t kModuleSessionOffset = 8;

enum ePacket : std::uint32_t {
    CONTROL_PACKET = 60,
    RFO_BEGIN = 61,
    RFO_DATA = 62,
    RFO_END = 63,
    SFT_BEGIN = 64,
    SFT_DATA = 65,
    SFT_END = 66,
};

// ---- engine frame (SFrameHeader), behind the module header ----
inline constexpr std::size_t kFrameHeaderSize = 13;
inline constexpr std::size_t kFrameLengthOffset = 0;
inline constexpr std::size_t kFrameCrcOffset = 4;
inline constexpr std::size_t kFrameSequenceOffset = 8;
inline constexpr std::size_t kFrameVersionOffset = 9;
inline constexpr std::uint32_t kFrameVersion = 2;

// ---- smart-transfer packet header (SSftPacketHeader): the frame header and four fields ----
inline constexpr std::size_t kSftPacketHeaderSize = 26;
inline constexpr std::size_t kSftWordAOffset = 13;
inline constexpr std::size_t kSftWordBOffset = 17;
inline constexpr std::size_t kSftTypeOffset = 21;
inline constexpr std::size_t kSftFlagOffset = 25;

// Where a frame's payload starts in a module message.
inline constexpr std::size_t kRfoPayloadOffset = kModuleHeaderSize + kFrameHeaderSize;     // 25
inline constexpr std::size_t kSftPayloadOffset = kModuleHeaderSize + kSftPacketHeaderSize;  // 38

enum SftPacketType : std::uint32_t {
    kSftFileInfo = 0,
    kSftResult = 1,
    kSftEndOfFile = 2,
    kSftProgress = 4,
    kSftSignatures = 5,
    kSftBitmap = 6,
    kSftData = 7,
};

// ---- begin blocks ----
inline constexpr std::size_t kRfoBeginSize = 49;
inline constexpr std::uint32_t kRfoBeginPayload = 24;
inline constexpr std::size_t kSftBeginSize = 68;
inline constexpr std::uint32_t kSftBeginPayload = 30;

// The values a begin block carries.
struct EngineLinkValues {
    std::uint32_t headerRoom = 12;
    std::uint32_t maxFrame = 1405;
    std::uint32_t tailRoom = 0;
    std::uint32_t window = 2;
    std::uint32_t compressionMode = 1;
    std::uint8_t compression[4] = {4, 9, 15, 9};  // strategy, level, window bits, memory level
    std::uint32_t peerSends = 0;                    // smart transfer only
};

// Bounds that a begin block from the wire must keep, since its values size every later buffer.
inline constexpr std::uint32_t kHeaderRoom = 12;
inline constexpr std::uint32_t kRfoMinFrame = 1405;
inline constexpr std::uint32_t kSftMinFrame = 538;
inline constexpr std::uint32_t kMaxFrame = 65536;
inline constexpr std::uint32_t kMaxWindow = 64;

// ---- remote-file-operation record (SRfoMsg) ----
inline constexpr std::size_t kRfoRecordMax = 1392;
inline constexpr std::size_t kRfoHeadSize = 28;
inline constexpr std::size_t kRfoStatusOffset = 0;
inline constexpr std::size_t kRfoTypeOffset = 4;
inline constexpr std::size_t kRfoLocalOffset = 8;
inline constexpr std::size_t kRfoErrorOffset = 12;
inline constexpr std::size_t kRfoValueOffset = 16;
inline constexpr std::size_t kRfoCountOffset = 20;
inline constexpr std::size_t kRfoReservedOffset = 24;
inline constexpr std::size_t kRfoDataOffset = 28;
inline constexpr std::size_t kPathField = 520;
inline constexpr std::size_t kShortPathField = 260;
inline constexpr std::size_t kMaxWirePath = 259;  // characters before the NUL

enum eRfoType : std::uint32_t {
    GET_SYS_INFO = 0,
    GET_SYS_INFO_RESP = 1,
    GET_DRIVES = 2,
    GET_DRIVES_RESP = 3,
    FIND_FILES = 4,
    FIND_FILES_RESP = 5,
    SET_VOL_LABEL = 6,
    SET_VOL_LABEL_RESP = 7,
    SET_CUR_DIR = 8,
    SET_CUR_DIR_RESP = 9,
    CREATE_DIR = 10,
    CREATE_DIR_RESP = 11,
    REMOVE_DIR = 12,
    REMOVE_DIR_RESP = 13,
    SEARCH_PATH = 14,
    SEARCH_PATH_RESP = 15,
    COPY_FILE = 16,
    COPY_FILE_RESP = 17,
    MOVE_FILEEX = 18,
    MOVE_FILEEX_RESP = 19,
    DEL_FILE = 20,
    DEL_FILE_RESP = 21,
    SET_FILE_INFO = 22,
    SET_FILE_INFO_RESP = 23,
    LAUNCH_FILE = 24,
    LAUNCH_FILE_RESP = 25,
};

// Reply statuses.
enum : std::uint32_t {
    kRfoMore = 0,
    kRfoComplete = 1,
    kRfoFindFailed = 15,
    kRfoVolumeLabelFailed = 16,
    kRfoFreeSpaceFailed = 17,
    kRfoGetCurDirFailed = 18,
    kRfoSetCurDirFailed = 19,
    kRfoSetLabelFailed = 20,
    kRfoCreateDirFailed = 21,
    kRfoRemoveDirFailed = 22,
    kRfoSearchFailed = 23,
    kRfoCopyFailed = 24,
    kRfoMoveFailed = 25,
    kRfoDeleteFailed = 26,
    kRfoSetTimeFailed = 27,
    kRfoCreateFileFailed = 28,
    kRfoCloseFailed = 29,
    kRfoSetAttrFailed = 30,
    kRfoComputerNameFailed = 31,
    kRfoUserNameFailed = 32,
    kRfoVersionFailed = 33,
    kRfoShellExecFailed = 34,
    kRfoCancelled = 35,
};

// Engine results shared by both engines.
enum : int {
    kEngineOk = 0,
    kEngineNoInstance = 5,
    kEngineExists = 6,
    kEngineOutOfRange = 7,
    kEngineNoMemory = 8,
    kEngineEnding = 11,
    kRfoBadSequence = 12,
    kRfoBadLength = 13,
    kRfoBadCrc = 14,
    kSftBadSequence = 23,
    kSftBadLength = 24,
    kSftBadCrc = 25,
};

// Field offsets by type (whole-record offsets).
namespace rfo {
inline constexpr std::size_t kSysComputer = 28, kSysUser = 44, kSysVersion = 84, kSysCpu = 232;
inline constexpr std::size_t kSysInfoLength = 268;
inline constexpr std::size_t kDrvSkip = 28, kDrvPath = 55, kDrivesLength = 575;
inline constexpr std::size_t kDrvNumber = 28, kDrvType = 32, kDrvFsName = 36, kDrvFsFlags = 296,
                             kDrvMaxComponent = 300, kDrvDisplay = 304, kDrvSerial = 564,
                             kDrvSectorsPerCluster = 568, kDrvBytesPerSector = 572,
                             kDrvFreeClusters = 576, kDrvTotalClusters = 580, kDrvCurDir = 584,
                             kDrvRespSkip = 844, kDrvRespPath = 871;
inline constexpr std::size_t kFindPath = 28, kFindDirDepth = 548, kFindFileDepth = 552,
                             kFindMode = 556, kFindLength = 560;
inline constexpr std::size_t kLabelRoot = 28, kLabelText = 548, kLabelLength = 1068;
inline constexpr std::size_t kCurDirPath = 28, kCurDirLength = 548;
inline constexpr std::size_t kMkdirPath = 28, kMkdirValue = 560, kMkdirConfirm = 564,
                             kMkdirLength = 568;
inline constexpr std::size_t kMkdirRespFind = 548, kMkdirRespValue = 868, kMkdirRespLength = 872;
inline constexpr std::size_t kRmdirPath = 28, kRmdirLength = 548, kRmdirBytes = 548,
                             kRmdirRespLength = 556;
inline constexpr std::size_t kSearchDirs = 28, kSearchName = 548, kSearchExt = 1068,
                             kSearchRespLength = 1068;
inline constexpr std::size_t kCopyOld = 28, kCopyNew = 548, kCopyFailIfExists = 1068,
                             kCopyRespLength = 1068;
inline constexpr std::size_t kMoveOld = 28, kMoveNew = 548, kMoveFlags = 1068, kMoveLength = 1072,
                             kMoveRespFind = 1068, kMoveRespLength = 1388;
inline constexpr std::size_t kDelPath = 28, kDelLength = 548;
inline constexpr std::size_t kInfoPath = 28, kInfoCreation = 548, kInfoAccess = 556,
                             kInfoWrite = 564, kInfoAttributes = 572, kInfoLength = 576;
inline constexpr std::size_t kLaunchPath = 28, kLaunchLength = 548;
}  // namespace rfo

// ---- Win32 find-data record (320 bytes) ----
inline constexpr std::size_t kFindDataSize = 320;
namespace find {
inline constexpr std::size_t kAttributes = 0, kCreation = 4, kAccess = 12, kWrite = 20,
                             kSizeHigh = 28, kSizeLow = 32, kReserved0 = 36, kReserved1 = 40,
                             kName = 44, kAltName = 304;
}

// File attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x1;
inline constexpr std::uint32_t kAttrHidden = 0x2;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrNormal = 0x80;

// ---- by-handle file information (52 bytes) ----
inline constexpr std::size_t kFileInfoSize = 52;
namespace finfo {
inline constexpr std::size_t kAttributes = 0, kCreation = 4, kAccess = 12, kWrite = 20,
                             kSerial = 28, kSizeHigh = 32, kSizeLow = 36, kLinks = 40,
                             kIndexHigh = 44, kIndexLow = 48;
}

// ---- smart-transfer file information (SSftFileInfo) and result ----
inline constexpr std::size_t kSftFileInfoSize = 1176;
inline constexpr std::size_t kSftOldFileInfoSize = 652;
namespace sfi {
inline constexpr std::size_t kSourcePath = 0, kSourceRemote = 520, kSourceInfo = 524,
                             kDestPath = 576, kDestRemote = 1096, kDestInfo = 1100, kDelta = 1152,
                             kJobValue = 1156, kPace = 1160, kInterval = 1164, kKeepPartial = 1168,
                             kConfirm = 1172;
// The old layout's offsets.
inline constexpr std::size_t kOldSourcePath = 0, kOldSourceRemote = 260, kOldSourceInfo = 264,
                             kOldDestPath = 316, kOldDestRemote = 576, kOldDestInfo = 580,
                             kOldDelta = 632, kOldJobValue = 636, kOldPace = 640,
                             kOldInterval = 644, kOldKeepPartial = 648;
}  // namespace sfi
inline constexpr std::size_t kSftResultSize = 1564;
inline constexpr std::size_t kSftOldResultSize = 784;
inline constexpr std::size_t kSftProgressSize = 28;
namespace sres {
inline constexpr std::size_t kSource = 0, kDest = 520, kTemp = 1040, kJobValue = 1560;
inline constexpr std::size_t kOldSource = 0, kOldDest = 260, kOldTemp = 520, kOldJobValue = 780;
}  // namespace sres

// ---- merge entry and action record ----
inline constexpr std::size_t kMergeEntrySize = 560;
inline constexpr std::size_t kMergeActionSize = 1128;

}  // namespace ftx
