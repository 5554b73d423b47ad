/*
 * Carries out recovery requests against the backup store and decides when an automated backup is
 * due. Construction prepares the folder, the locks and the settings file; after that, ReceiveMsg
 * checks each message and passes it to a handler, which builds fresh store objects, works on them
 * and posts the answer. Schedule takes the settings and the newest backup's date, captures when a
 * backup is due, prunes, and arms the timer for the next check. Between calls only the setup, the
 * locks and their flags are kept.
 */
#include "plugins/recovery/agent/local_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/drive_map.h"
#include "platform/errors.h"
#include "platform/nocase.h"
#include "plugins/recovery/agent/schedule_dates.h"
#include "plugins/recovery/store/auto_save_settings.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/config_list.h"
#include "plugins/recovery/store/config_object.h"
#include "plugins/recovery/store/file_list.h"
#include "plugins/recovery/store/recovery_log.h"
#include "plugins/recovery/store/store_ini.h"
#include "plugins/recovery/store/store_paths.h"

namespace recovery {
namespace {

using namespace protocol;
using platform::kErrorSuccess;

constexpr const char* kBusyLockName = "busy.lock";
constexpr const char* kInstallSettingsName = "recovery.ini";
constexpr std::uint32_t kAutoMutexWaitMs = 2000;
// Stands for the last backup's time when the store holds none. As epoch seconds it falls in 1998,
// so a daily, weekly or monthly date worked out from it is long past and the first check captures
// at once.
constexpr std::int64_t kNoBackupYet = 900000000;
// The longest wait between checks: a backup due in three days gives 259200 seconds, which Schedule
// cuts to 600, and the later check works the date out again.
constexpr std::int64_t kMaxTimerSeconds = 600;

constexpr const char* kDailyText = "Automated Daily Backup";
constexpr const char* kWeeklyText = "Automated Weekly Backup";
constexpr const char* kMonthlyText = "Automated Monthly Backup";
constexpr const char* kBootText = "Automated Backup at Boot";

// A missing key, or text that does not start with a number, gives 0, which HandleGetUndo takes as
// no undo backup.
std::uint32_t UndoIdOf(const StoreContext& context) {
    platform::IniDocument settings;
    LoadIni(*context.files, SettingsPath(context.recoveryFolder), settings);
    const std::string text = settings.Find(kSectionSalvanto, "UndoCfgFile").value_or("0");
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

CLocalHost::CLocalHost(LocalHostSetup setup) : setup_(std::move(setup)) {
    mutexes_ = setup_.mutexes != nullptr ? setup_.mutexes : &noMutexes_;
    StoreContext& context = setup_.context;
    StoreFiles& files = *context.files;
    // The recovery folder: private, in the account's data folder.
    std::error_code ec;
    std::filesystem::create_directories(context.recoveryFolder.parent_path(), ec);
    files.MakeFolder(context.recoveryFolder, kStoreFolderMode);

    // Comes after MakeFolder because the lock file lies inside the recovery folder. A failure is
    // not final: ReceiveMsg tries again.
    busy_ = !TryTakeBusyLock();
    autoMutexHeld_ = mutexes_->TakeAutoMutex(kAutoMutexWaitMs);

    const auto settingsFile = SettingsPath(context.recoveryFolder);
    FileFacts facts;
    files.Inspect(settingsFile, false, facts);
    // The installed settings are copied only when the store has none, so a later start does not
    // overwrite the user's own. The read is limited to 64 MiB.
    if (!facts.exists && !context.installFolder.empty()) {
        std::string text;
        if (files.ReadRegularFile(context.installFolder / kInstallSettingsName, 64u << 20, text) ==
            kErrorSuccess) {
            files.WriteWhole(settingsFile, text, kStoreFileMode);
            files.Inspect(settingsFile, false, facts);
        }
    }
    if (!facts.exists) {
        // First start: the defaults, in a file that is private from its first byte.
        files.WriteWhole(settingsFile, "", kStoreFileMode);
        CAutoSaveSettings(context.recoveryFolder).WriteAll();
        CFileList list(context.recoveryFolder, PcFamily::WindowsNt);
        list.FillDefaults();
        list.WriteSystemSection();
        WriteIniValue(files, settingsFile, kSectionRegistryFiles, "Files", "1");
    }
}

CLocalHost::~CLocalHost() {
    // Schedule clears the flag when it releases the mutex, so this does not release it twice.
    if (autoMutexHeld_) mutexes_->ReleaseAutoMutex();
}

std::filesystem::path CLocalHost::BusyLockFile() const {
    return setup_.context.recoveryFolder / kBusyLockName;
}

bool CLocalHost::TryTakeBusyLock() {
    if (busyLock_.Locked()) return true;
    return busyLock_.Lock(BusyLockFile(), 0) == kErrorSuccess;
}

SConfigRecord CLocalHost::RecordOf(const CConfigObject& object) const {
    return SConfigRecord{object.GetId(), object.GetDescription().substr(0, kMaxNoteChars),
                         object.GetIndexPathText().substr(0, kTextField - 1),
                         static_cast<std::uint32_t>(object.GetDateId())};
}

// With asRecord, the record shows the object as the operation left it, and only the low byte of
// status fits in the header. Otherwise a bare status goes out, naming the request type and not
// replyType.
void CLocalHost::Answer(std::uint8_t request, const SMsgHeader& header, int status,
                        std::uint8_t replyType, const CConfigObject& object, bool asRecord) {
    if (!asRecord) {
        Post(StatusReply(request, header.from, status));
        return;
    }
    Post(WriteRecordMessage(
        SMsgHeader{replyType, header.from, kAgentTag, static_cast<std::uint8_t>(status & 0xFF)},
        RecordOf(object)));
}

int CLocalHost::Capture(const std::string& description) {
    CConfigObject backup(setup_.context);
    return backup.Capture(description);
}

// A message passes three gates before dispatch: a readable header, the busy lock, and the exact
// length for its type. An unreadable header or a type without a known length gets no answer.
void CLocalHost::ReceiveMsg(ByteSpan message) {
    SMsgHeader header;
    if (!ReadHeader(message, header)) return;
    // Another agent works on this store: only the hello is answered until it ends.
    if (busy_) {
        // Each request tries the lock again, so service starts with the first request after the
        // other agent ends; no timer is needed.
        busy_ = !TryTakeBusyLock();
        if (busy_ && header.type != RC_HELLO) {
            Post(BusyMessage());
            return;
        }
    }
    const auto length = RequestLength(header.type, message);
    if (!length) return;
    // Handlers may count on this exact size; HandleAutoSave, for one, uses its message without a
    // check of its own.
    if (*length != message.size()) {
        Post(StatusReply(header.type, header.from, kStatusBadLength));
        return;
    }
    switch (header.type) {
        case RC_BACKUP:
        case RC_RENAME:
        case RC_RESTORE:
        case RC_DELETE:
        case RC_UNDO:
            HandleRecordRequest(header, message);
            break;
        case RC_LIST:
            HandleList(header);
            break;
        case RC_GET_UNDO:
            HandleGetUndo(header);
            break;
        case RC_GET_AUTOSAVE:
        case RC_SET_AUTOSAVE:
            HandleAutoSave(header, message);
            break;
        case RC_GET_FILES:
            HandleGetFiles(header);
            break;
        case RC_VERIFY_FILE:
            HandleVerify(header, message);
            break;
        case RC_SET_FILES:
            HandleSetFiles(header, message);
            break;
        case RC_HELLO:
            HandleHello(header);
            break;
        default:
            break;
    }
}

// One object carries the request from Load through the operation to Answer, which builds the reply
// from it. Except in the delete case, a failed Load skips the operation and its status is the
// answer.
void CLocalHost::HandleRecordRequest(const SMsgHeader& header, ByteSpan message) {
    SMsgHeader requestHeader;
    SConfigRecord request;
    // An undo request carries no record: its id comes from the settings, and request stays unused.
    if (header.type != RC_UNDO) {
        const int rc = ReadRecordMessage(message, requestHeader, request);
        if (rc != 0) {
            Post(StatusReply(header.type, header.from, rc));
            return;
        }
    }
    CConfigObject object(setup_.context);
    int status = 0;
    switch (header.type) {
        case RC_BACKUP:
            // Pruning waits for a successful capture, so a failed backup never costs an older one.
            status = object.Capture(request.description);
            // Pruning failures are logged by the pruning, never answered.
            if (status == 0) PruneConfigs();
            Answer(header.type, header, status, RC_BACKUP_REPLY, object, status == 0);
            return;
        case RC_RENAME:
            status = object.Load(request.id, kBackupExtension);
            if (status == 0) status = object.Rename(request.description);
            Answer(header.type, header, status, RC_RENAME_REPLY, object,
                   status == 0 || status == kStatusInitialBackup);
            return;
        case RC_RESTORE:
        case RC_UNDO: {
            const bool undo = header.type == RC_UNDO;
            // Undo and restore differ in the source of the id and in the extension. A restart
            // status counts as done and is answered with the record.
            status = undo ? object.Load(UndoIdOf(setup_.context), kUndoExtension)
                          : object.Load(request.id, kBackupExtension);
            if (status == 0) status = object.Restore();
            Answer(header.type, header, status, undo ? RC_UNDO_REPLY : RC_RESTORE_REPLY, object,
                   status == 0 || status == kStatusRestartNeeded);
            return;
        }
        case RC_DELETE:
            status = object.Load(request.id, kBackupExtension);
            // A backup whose index file is gone is still deleted with its folder and key.
            if (status == 0 || (status == kStatusUnknownId && object.GetFolderNumber())) status = object.Delete();
            Answer(header.type, header, status, RC_DELETE_REPLY, object, status == 0);
            return;
        default:
            return;
    }
}

// Records keep the list's order, newest first, which PruneConfigs and Schedule rely on too. An
// empty store gives a reply with no records, not an error.
void CLocalHost::HandleList(const SMsgHeader& header) {
    CConfigList list(setup_.context);
    std::vector<SConfigRecord> records;
    for (const auto& item : list.Items()) records.push_back(RecordOf(*item));
    Post(WriteListMessage(SMsgHeader{RC_LIST_REPLY, header.from, kAgentTag, 0}, records));
}

// Having no undo backup is a normal state, answered by an empty list; an id that is set but cannot
// be loaded gives a status reply.
void CLocalHost::HandleGetUndo(const SMsgHeader& header) {
    const std::uint32_t undoId = UndoIdOf(setup_.context);
    std::vector<SConfigRecord> records;
    if (undoId != 0) {
        CConfigObject undo(setup_.context);
        const int rc = undo.Load(undoId, kUndoExtension);
        if (rc != 0) {
            Post(StatusReply(header.type, header.from, rc));
            return;
        }
        records.push_back(RecordOf(undo));
    }
    Post(WriteListMessage(SMsgHeader{RC_GET_UNDO_REPLY, header.from, kAgentTag, 0}, records));
}

void CLocalHost::HandleAutoSave(const SMsgHeader& header, ByteSpan message) {
    CAutoSaveSettings settings(setup_.context.recoveryFolder);
    const bool set = header.type == RC_SET_AUTOSAVE;
    if (set) {
        SAutoSaveMsg request;
        ReadAutoSaveMsg(message, request);
        // Values outside their ranges are refused one by one; the answer shows what is stored.
        const auto asInt = [](std::uint32_t v) { return v > 0x7FFFFFFFu ? -1 : static_cast<int>(v); };
        settings.SetAutoSave(request.autoSave > 0x7FFFFFFFu ? CAutoSaveSettings::kAutoSaveNone
                                                            : static_cast<int>(request.autoSave));
        settings.SetWeekDay(asInt(request.weekDay));
        settings.SetMonthDay(asInt(request.monthDay));
        settings.SetMaxConfigs(asInt(request.maxConfigs));
    }
    Post(WriteAutoSaveMsg(SAutoSaveMsg{
        SMsgHeader{set ? RC_SET_AUTOSAVE_REPLY : RC_GET_AUTOSAVE_REPLY, header.from, kAgentTag, 0},
        static_cast<std::uint32_t>(settings.GetAutoSave()),
        static_cast<std::uint32_t>(settings.GetWeekDay()),
        static_cast<std::uint32_t>(settings.GetMonthDay()),
        static_cast<std::uint32_t>(settings.GetMaxConfigs())}));
    // Runs after the reply is posted, so the answer does not wait for a capture. Passing true
    // means that storing the at-boot mode makes a backup right away; the pruning applies the new
    // limit too.
    if (set) Schedule(true);
}

void CLocalHost::HandleGetFiles(const SMsgHeader& header) {
    CFileList list(setup_.context.recoveryFolder, PcFamily::WindowsNt);
    list.Load();
    platform::IniDocument settings;
    LoadIni(*setup_.context.files, SettingsPath(setup_.context.recoveryFolder), settings);
    const std::string flag = settings.Find(kSectionRegistryFiles, "Files").value_or("");
    SFileListMsg reply;
    reply.header = SMsgHeader{RC_GET_FILES_REPLY, header.from, kAgentTag, 0};
    // Only the first character counts: "1" gives 1, "10" also gives 1, and an empty or non-digit
    // value gives 0.
    reply.registryFlag = !flag.empty() && flag[0] >= '0' && flag[0] <= '9'
                             ? static_cast<std::uint32_t>(flag[0] - '0')
                             : 0;
    for (const auto& entry : list.Entries())
        reply.entries.push_back(SFileEntry{static_cast<std::uint32_t>(entry.index),
                                           static_cast<std::uint32_t>(entry.kind), entry.path});
    Post(WriteFileListMsg(reply));
}

void CLocalHost::HandleVerify(const SMsgHeader& header, ByteSpan message) {
    SMsgHeader request;
    std::string path;
    int status = ReadFileQuery(message, request, path);
    if (status == 0) {
        const auto local = platform::WireToLocal(path);
        FileFacts facts;
        // Tested first, so a pattern such as "*.txt" is reported as a bad name, not as a missing
        // file.
        if (path.find_first_of("*?") != std::string::npos)
            status = static_cast<int>(platform::kErrorInvalidName);
        else if (!local || setup_.context.files->Inspect(*local, true, facts) != kErrorSuccess ||
                 !facts.exists)
            status = kStatusFileNotFound;
        else {
            // The store's own files are never backed up or restored.
            std::error_code ec;
            const auto folder = std::filesystem::weakly_canonical(setup_.context.recoveryFolder, ec);
            const auto target = std::filesystem::weakly_canonical(*local, ec);
            // Compares whole path components: with the store at /a/store, /a/store/x uses up all
            // the folder's parts and is denied, while /a/store2/x differs at the last part and
            // passes. The store folder itself is denied as well.
            const auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
            if (f == folder.end()) status = platform::kErrorAccessDenied;
        }
    }
    Post(StatusReply(RC_VERIFY_FILE_REPLY, header.from, status));
}

// Writes the flag, the system section and the custom section in that order. The first failure ends
// the work and is the answer; what was written before it stays.
void CLocalHost::HandleSetFiles(const SMsgHeader& header, ByteSpan message) {
    SFileListMsg request;
    int status = ReadFileListMsg(message, request);
    if (status == 0) {
        // Any non-zero flag is stored as "1": the console shows only a check box.
        status = WriteIniValue(*setup_.context.files, SettingsPath(setup_.context.recoveryFolder),
                               kSectionRegistryFiles, "Files", request.registryFlag != 0 ? "1" : "0");
        if (status != 0) status = CFileList::kStatusWriteFailed;
    }
    if (status == 0) {
        CFileList system(setup_.context.recoveryFolder, PcFamily::WindowsNt);
        CFileList custom(setup_.context.recoveryFolder, PcFamily::WindowsNt);
        for (const auto& entry : request.entries) {
            if (entry.kind == CFileEntry::kKindCustom)
                custom.AddEntry(static_cast<int>(entry.index), entry.path, CFileEntry::kKindCustom);
            else
                system.AddEntry(static_cast<int>(entry.index), entry.path, CFileEntry::kKindSystem);
        }
        status = system.WriteSystemSection();
        if (status == 0) status = custom.WriteCustomSection();
    }
    Post(StatusReply(RC_SET_FILES_REPLY, header.from, status));
}

void CLocalHost::HandleHello(const SMsgHeader& header) {
    const std::string folder =
        platform::LocalToWire(setup_.context.recoveryFolder.string(), kPathField - 1).value_or("");
    Post(WriteHelloReply(SHelloReply{SMsgHeader{RC_HELLO_REPLY, header.from, kAgentTag, 0}, 1, 1, 0,
                                     folder}));
}

int CLocalHost::PruneConfigs() {
    CConfigList list(setup_.context);
    const int maxConfigs = CAutoSaveSettings(setup_.context.recoveryFolder).GetMaxConfigs();
    int first = 0;
    // Counts the backups still present. With five and a limit of three, two deletions end the
    // loop; if the oldest cannot be deleted, the second and third oldest go, leaving it and the
    // two newest.
    std::size_t kept = list.Items().size();
    // Oldest first; one that cannot be deleted is passed over, and the next older one goes.
    for (auto it = list.Items().rbegin();
         it != list.Items().rend() && kept > static_cast<std::size_t>(maxConfigs); ++it) {
        const int rc = (*it)->Delete();
        if (rc == 0) {
            --kept;
        } else {
            WriteLog(setup_.context, " CLocalHost::PruneConfigs() RC = " + std::to_string(rc) +
                                         " , " + FormatId((*it)->GetId()));
            if (first == 0) first = rc;
        }
    }
    return first;
}

void CLocalHost::Schedule(bool booted) {
    CAutoSaveSettings settings(setup_.context.recoveryFolder);
    std::int64_t last = kNoBackupYet;
    {
        CConfigList list(setup_.context);
        // The newest backup counts whoever asked for it, so a manual one also moves the next
        // automated one.
        if (!list.Items().empty()) last = list.Items().front()->GetDateId();
    }
    const std::int64_t now = setup_.context.now();
    std::int64_t wait = kMaxTimerSeconds;
    // After a capture, next is worked out from now and not from last, so several missed days give
    // one backup. With a last backup on Monday at 15:00, a check on Tuesday at 08:00 captures and
    // then aims for Wednesday 00:00.
    const auto due = [&](std::int64_t next, const std::string& description,
                         std::int64_t (*after)(std::int64_t)) {
        if (now >= next) {
            Capture(description);
            next = after(now);
        }
        wait = next - now;
    };
    switch (settings.GetAutoSave()) {
        case CAutoSaveSettings::kAutoSaveAtBoot:
            if (booted) Capture(kBootText);
            break;
        case CAutoSaveSettings::kAutoSaveDaily:
            due(NextDaily(last), kDailyText, &NextDaily);
            break;
        case CAutoSaveSettings::kAutoSaveWeekly: {
            const int day = settings.GetWeekDay();
            // With a last backup on Wednesday and Sunday (0) chosen, this is the Sunday four days
            // later. NextWeekly also needs the day, which due cannot pass on.
            std::int64_t next = NextWeekly(last, day);
            if (now >= next) {
                Capture(kWeeklyText);
                next = NextWeekly(now, day);
            }
            wait = next - now;
            break;
        }
        case CAutoSaveSettings::kAutoSaveMonthly: {
            // The setting counts from 0 and NextMonthly from 1: a stored 30 asks for the 31st,
            // which in April becomes the 30th.
            const int day = settings.GetMonthDay() + 1;
            std::int64_t next = NextMonthly(last, day);
            if (now >= next) {
                // An empty store makes this the first backup, which here gets the initial text.
                Capture(last == kNoBackupYet ? std::string(kInitialBackupText) : kMonthlyText);
                next = NextMonthly(now, day);
            }
            wait = next - now;
            break;
        }
        default:
            break;
    }
    // Runs at every check, captured or not, so a lowered limit takes effect without a new backup.
    PruneConfigs();
    // When the constructor got the auto mutex, the first check gives it back and arms no timer; a
    // later call, such as the one after RC_SET_AUTOSAVE, does.
    if (autoMutexHeld_) {
        mutexes_->ReleaseAutoMutex();
        autoMutexHeld_ = false;
        return;
    }
    if (setup_.armTimer)
        setup_.armTimer(static_cast<std::uint32_t>(std::clamp<std::int64_t>(wait, 0, kMaxTimerSeconds)));
}

}  // namespace recovery
