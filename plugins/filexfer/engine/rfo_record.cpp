#include "plugins/filexfer/engine/rfo_record.h"

namespace ftx {

std::span<const TextField> RfoTextFields(std::uint32_t type) {
    using namespace rfo;
    static const TextField kDrives[] = {{kDrvSkip, 27}, {kDrvPath, kPathField}};
    static const TextField kDrivesResp[] = {{kDrvFsName, 260},  {kDrvDisplay, 260},
                                            {kDrvCurDir, 260},  {kDrvRespSkip, 27},
                                            {kDrvRespPath, kPathField}};
    static const TextField kOnePath[] = {{28, kPathField}};
    static const TextField kTwoPaths[] = {{28, kPathField}, {548, kPathField}};
    static const TextField kSearch[] = {{28, kPathField}, {548, kPathField},
                                        {1068, kRfoRecordMax - 1068}};
    static const TextField kSysResp[] = {{kSysComputer, 16}, {kSysUser, 40}};
    switch (type) {
        case GET_DRIVES:
            return kDrives;
        case GET_DRIVES_RESP:
            return kDrivesResp;
        case FIND_FILES:
        case SET_CUR_DIR:
        case SET_CUR_DIR_RESP:
        case CREATE_DIR:
        case CREATE_DIR_RESP:
        case REMOVE_DIR:
        case REMOVE_DIR_RESP:
        case DEL_FILE:
        case DEL_FILE_RESP:
        case SET_FILE_INFO:
        case SET_FILE_INFO_RESP:
        case LAUNCH_FILE:
        case LAUNCH_FILE_RESP:
            return kOnePath;
        case SET_VOL_LABEL:
        case SET_VOL_LABEL_RESP:
        case COPY_FILE:
        case COPY_FILE_RESP:
        case MOVE_FILEEX:
        case MOVE_FILEEX_RESP:
            return kTwoPaths;
        case SEARCH_PATH:
        case SEARCH_PATH_RESP:
            return kSearch;
        case GET_SYS_INFO_RESP:
            return kSysResp;
        default:
            return {};
    }
}

std::uint32_t RfoFailureStatus(std::uint32_t requestType) {
    switch (requestType) {
        case GET_SYS_INFO:
            return kRfoComputerNameFailed;
        case GET_DRIVES:
            return kRfoVolumeLabelFailed;
        case FIND_FILES:
            return kRfoFindFailed;
        case SET_VOL_LABEL:
            return kRfoSetLabelFailed;
        case SET_CUR_DIR:
            return kRfoSetCurDirFailed;
        case CREATE_DIR:
            return kRfoCreateDirFailed;
        case REMOVE_DIR:
            return kRfoRemoveDirFailed;
        case SEARCH_PATH:
            return kRfoSearchFailed;
        case COPY_FILE:
            return kRfoCopyFailed;
        case MOVE_FILEEX:
            return kRfoMoveFailed;
        case DEL_FILE:
            return kRfoDeleteFailed;
        case SET_FILE_INFO:
            return kRfoCreateFileFailed;
        case LAUNCH_FILE:
            return kRfoShellExecFailed;
        default:
            return kRfoFindFailed;
    }
}

}  // namespace ftx
