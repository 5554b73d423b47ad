// libftxhostdriver.so: a test plug-in for slot 7 on the host's PC. It is ftxhost's control
// object and engines, driven by a script in place of the file manager: the file that
// TANDELO_FTXHOSTDRIVER_SCRIPT names (honoured only while TANDELO_TEST is set). Each result
// is a line of the file that TANDELO_FTXHOSTDRIVER_LOG names. TANDELO_FTXHOSTDRIVER_MODE
// may set the transfer type (2: a support session, single-user mode).
//
// Script lines (paths in wire form, without blanks, "%20" for a blank, "%xx" for any byte):
//   mkdir <path>              a folder on the user's PC; waits for its reply and logs its status
//   send <host path> <user path>   a file to the user's PC; logs the result
//   list <user folder>        lists the folder's tree on the user's PC; a later "get" of a
//                              listed file takes the file's information from the listing
//   get <user path> <host path> [<listed as>]   a file from the user's PC; logs the result
//   rename <user path> <new user path>   moves (renames) a file or folder on the user's PC
//   delete <user path>        deletes a file on the user's PC (to its trash)
//   rmtree <user folder>      removes a folder with everything below it on the user's PC
//   launch <user path>        opens a file on the user's PC with its desktop's program
//   (each of these four logs "<verb> <path> status=<s> error=<e>" from its final reply)
//   end                        ends the current smart-transfer session
//   pause <ms>
// A result with system error 28 (refused) counts as not transferred. A file whose user leaves
// the session before its result is logged as "user-gone" and not transferred.
#include <chrono>
#include <cstdlib>
#include <array>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_variables.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/filexfer/engine/drive_map.h"
#include "plugins/filexfer/engine/find_data.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/host/shared_control.h"

namespace {

using namespace std::chrono_literals;

std::string Unescape(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size()) {
            out.push_back(static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(word[i]);
        }
    }
    return out;
}

class Driver {
  public:
    Driver(std::shared_ptr<ftx::CFTClientCtrl> ctrl, std::string script, std::string log)
        : ctrl_(std::move(ctrl)), script_(std::move(script)), logPath_(std::move(log)) {}

    void Run(const std::atomic<bool>& stop) {
        stop_ = &stop;
        // The user's side says hello first.
        for (int i = 0; i < 600 && !stop && ctrl_->PeerHello() == 0; ++i) std::this_thread::sleep_for(50ms);
        Log(ctrl_->PeerHello() ? "hello" : "no hello");
        std::ifstream in(script_);
        for (std::string line; !stop && std::getline(in, line);) {
            std::istringstream words(line);
            std::string verb, a, b, c;
            words >> verb >> a >> b >> c;
            a = Unescape(a);
            b = Unescape(b);
            c = Unescape(c);
            if (verb == "mkdir") MakeFolder(a);
            else if (verb == "send") Transfer(true, a, b);
            else if (verb == "get") Transfer(false, a, b, c);
            else if (verb == "list") List(a);
            else if (verb == "rename" || verb == "delete" || verb == "rmtree" || verb == "launch") Operate(verb, a, b);
            else if (verb == "end") EndSft();
            else if (verb == "pause") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a)));
        }
        EndSft();
        if (rfo_) ctrl_->StopRfo(rfo_);
        Log("done");
    }

  private:
    void Log(const std::string& line) {
        std::lock_guard lock(logMutex_);
        std::ofstream(logPath_, std::ios::app) << line << "\n";
    }

    bool EnsureRfo() {
        if (rfo_) return true;
        rfo_ = ctrl_->StartRfo(0);
        if (!rfo_) return false;
        ctrl_->SetRfoReplyHandler(rfo_, [this](std::unique_ptr<ftx::RfoRecord> r) {
            if (r->Type() == ftx::CREATE_DIR_RESP) {
                Log("mkdir-reply status=" + std::to_string(r->Status()) +
                    " error=" + std::to_string(r->U32(ftx::kRfoErrorOffset)));
                std::lock_guard lock(listMutex_);
                ++foldersAnswered_;
                listChanged_.notify_all();
            } else if (r->Type() == ftx::FIND_FILES_RESP) {
                std::lock_guard lock(listMutex_);
                const std::uint32_t count = r->U32(ftx::kRfoCountOffset);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::size_t at = ftx::kRfoDataOffset + i * ftx::kFindDataSize;
                    if (at + ftx::kFindDataSize > r->bytes.size()) break;
                    auto e = ftx::ReadFindData({r->bytes.data() + at, ftx::kFindDataSize});
                    if (!e.wirePath.empty()) listed_[e.wirePath] = e;
                }
                if (r->Status() != ftx::kRfoMore) ++listingsDone_;
                listChanged_.notify_all();
            } else if (r->Status() != ftx::kRfoMore) {
                std::lock_guard lock(listMutex_);
                finals_.push_back(std::move(r));
                listChanged_.notify_all();
            }
        });
        return true;
    }

    // Waits for the reply, as the file manager does before it goes on: what the script does
    // next never overtakes the request on its way.
    void MakeFolder(const std::string& path) {
        if (!EnsureRfo()) return Log("mkdir " + path + " no-session");
        int before;
        {
            std::lock_guard lock(listMutex_);
            before = foldersAnswered_;
        }
        int rc;
        {
            std::lock_guard own(rfo_->hOwnRfo);
            rc = ftx::RfoCreateFolder(rfo_->engine, path, 0, false);
        }
        Log("mkdir " + path + " rc=" + std::to_string(rc));
        if (rc != 0) return;
        std::unique_lock lock(listMutex_);
        if (!listChanged_.wait_for(lock, 120s, [&] { return foldersAnswered_ > before; }))
            Log("mkdir " + path + " timeout");
    }

    // The whole tree below the folder, as the file manager reads it.
    void List(const std::string& folder) {
        if (!EnsureRfo()) return Log("list " + folder + " no-session");
        int before;
        {
            std::lock_guard lock(listMutex_);
            before = listingsDone_;
        }
        {
            std::lock_guard own(rfo_->hOwnRfo);
            ftx::RfoFindFiles(rfo_->engine, folder, 64, 64, 1, 0, false);
        }
        std::unique_lock lock(listMutex_);
        const bool done = listChanged_.wait_for(lock, 60s, [&] { return listingsDone_ > before; });
        Log("list " + folder + (done ? " entries=" + std::to_string(listed_.size()) : " timeout"));
    }

    // One request of the file manager's operations on the user's PC, and its final reply.
    void Operate(const std::string& verb, const std::string& path, const std::string& to) {
        if (!EnsureRfo()) return Log(verb + " " + path + " no-session");
        std::uint32_t replyType = 0;
        int rc;
        {
            std::lock_guard lock(listMutex_);
            finals_.clear();
        }
        {
            std::lock_guard own(rfo_->hOwnRfo);
            if (verb == "rename") {
                replyType = ftx::MOVE_FILEEX_RESP;
                rc = ftx::RfoMove(rfo_->engine, path, to, 0, false);
            } else if (verb == "delete") {
                replyType = ftx::DEL_FILE_RESP;
                rc = ftx::RfoDelete(rfo_->engine, path, 1, false);
            } else if (verb == "rmtree") {
                replyType = ftx::REMOVE_DIR_RESP;
                rc = ftx::RfoRemoveFolder(rfo_->engine, path, false);
            } else {
                replyType = ftx::LAUNCH_FILE_RESP;
                rc = ftx::RfoLaunch(rfo_->engine, path, false);
            }
        }
        if (rc != 0) return Log(verb + " " + path + " rc=" + std::to_string(rc));
        std::unique_lock lock(listMutex_);
        const bool done = listChanged_.wait_for(lock, 60s, [&] {
            for (const auto& r : finals_)
                if (r->Type() == replyType) return true;
            return false;
        });
        if (!done) return Log(verb + " " + path + " timeout");
        for (const auto& r : finals_)
            if (r->Type() == replyType)
                return Log(verb + " " + path + " status=" + std::to_string(r->Status()) +
                           " error=" + std::to_string(r->U32(ftx::kRfoErrorOffset)));
    }

    // The by-handle file information of a listed entry.
    bool ListedInformation(const std::string& path, std::array<std::uint8_t, ftx::kFileInfoSize>& info) {
        std::lock_guard lock(listMutex_);
        auto it = listed_.find(path);
        if (it == listed_.end()) return false;
        const ftx::FindEntry& e = it->second;
        info.fill(0);
        ftx::PutU32(info, ftx::finfo::kAttributes, e.attributes);
        ftx::PutU64(info, ftx::finfo::kCreation, e.creation);
        ftx::PutU64(info, ftx::finfo::kAccess, e.access);
        ftx::PutU64(info, ftx::finfo::kWrite, e.write);
        ftx::PutU32(info, ftx::finfo::kSizeHigh, static_cast<std::uint32_t>(e.size >> 32));
        ftx::PutU32(info, ftx::finfo::kSizeLow, static_cast<std::uint32_t>(e.size));
        ftx::PutU32(info, ftx::finfo::kLinks, 1);
        return true;
    }

    // Every user (not the host) that joined has left.
    bool UserGone() {
        int users = 0;
        for (const auto& a : ctrl_->Attendees()) {
            if (a.host) continue;
            if (!a.gone) return false;
            ++users;
        }
        return users > 0;
    }

    void Transfer(bool hostSends, const std::string& source, const std::string& dest,
                  const std::string& listedAs = {}) {
        if (sft_ && sft_->hostSends != hostSends) EndSft();
        if (!sft_) sft_ = ctrl_->StartSft(hostSends);
        if (!sft_) return Log("transfer " + source + " no-session");
        ftx::SftFileRequest rq;
        rq.sourcePath = source;
        rq.sourceHere = hostSends;
        rq.destPath = dest;
        rq.destHere = !hostSends;
        // The file manager takes a file's information from its listing; the driver and the
        // user's side share one machine in the tests, so it reads it directly (or another
        // file's, to stand for a listing that is out of date).
        if (hostSends || !listedAs.empty() || !ListedInformation(source, rq.sourceInfo))
            ftx::LocalFileInformation(*ftx::LocalFiles(), listedAs.empty() ? source : listedAs, rq.sourceInfo);
        int rc;
        {
            std::lock_guard own(sft_->hOwnSft);
            rc = ftx::SftSendFile(sft_->engine, rq);
        }
        if (rc != 0) return Log(std::string(hostSends ? "send " : "get ") + source + " rc=" + std::to_string(rc));
        // The file's result, from this side's engine or forwarded by the user's.
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < until && !*stop_) {
            std::unique_ptr<ftx::SftMessage> m;
            {
                std::lock_guard own(sft_->hOwnSft);
                ftx::SftGetMsg(sft_->engine, m);
            }
            if (!m) {
                if (UserGone())
                    return Log(std::string(hostSends ? "send " : "get ") + source + " user-gone transferred=0");
                std::this_thread::sleep_for(5ms);
                continue;
            }
            if (m->type != ftx::kSftResult) continue;
            const bool transferred = m->wordA == ftx::kSftFinished && m->wordB == 0;
            return Log(std::string(hostSends ? "send " : "get ") + source + " a=" + std::to_string(m->wordA) +
                       " b=" + std::to_string(m->wordB) + " transferred=" + (transferred ? "1" : "0"));
        }
        Log(std::string(hostSends ? "send " : "get ") + source + " timeout");
    }

    void EndSft() {
        if (sft_) ctrl_->StopSft(sft_);
        sft_.reset();
    }

    std::shared_ptr<ftx::CFTClientCtrl> ctrl_;
    std::string script_;
    std::string logPath_;
    std::mutex logMutex_;
    std::shared_ptr<ftx::SRfo> rfo_;
    std::shared_ptr<ftx::SSft> sft_;
    const std::atomic<bool>* stop_ = nullptr;
    std::mutex listMutex_;
    std::condition_variable listChanged_;
    std::map<std::string, ftx::FindEntry> listed_;  // by wire path
    std::vector<std::unique_ptr<ftx::RfoRecord>> finals_;  // final replies of the operations
    int listingsDone_ = 0;
    int foldersAnswered_ = 0;
};

// A single-user or session-users file manager, as the session's kind makes it.
class DriverFrontEnd : public ftx::HeadlessFrontEnd {
  public:
    explicit DriverFrontEnd(bool sessionUsers) : sessionUsers_(sessionUsers) {}
    bool SessionUsersMode() const override { return sessionUsers_; }

  private:
    bool sessionUsers_;
};

// ftxhost's control object with the driver's thread beside it.
class DrivenCtrl : public ftx::SharedClientCtrl {
  public:
    explicit DrivenCtrl(int mode)
        : ftx::SharedClientCtrl(std::make_shared<ftx::CFTClientCtrl>(
              mode, std::make_shared<DriverFrontEnd>(mode != 2))) {}
    void Startup() override {
        ftx::SharedClientCtrl::Startup();
        const char* script = platform::TestVariable("TANDELO_FTXHOSTDRIVER_SCRIPT");
        const char* log = platform::TestVariable("TANDELO_FTXHOSTDRIVER_LOG");
        if (!script || !log) return;
        auto driver = std::make_shared<Driver>(Inner(), script, log);
        thread_ = std::thread([driver, this] { driver->Run(stop_); });
    }
    void Shutdown() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ftx::SharedClientCtrl::Shutdown();
    }
    void OnStopRequested() override {
        stop_ = true;
        ftx::SharedClientCtrl::OnStopRequested();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class DriverDefinition : public plugin::PluginDefinition {
  public:
    // Init's first value, unless TANDELO_FTXHOSTDRIVER_MODE names the transfer type.
    void OnInit(const plugin::InitValues& values) override {
        mode_ = static_cast<int>(values.a);
        if (const char* mode = platform::TestVariable("TANDELO_FTXHOSTDRIVER_MODE")) mode_ = std::atoi(mode);
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<DrivenCtrl>(mode_);
    }

  private:
    int mode_ = 2;
};

}  // namespace

TANDELO_PLUGIN_FRAME(DriverDefinition)
TANDELO_EXPORT_FRAME_CORE()
