// librescueagent.so: the recovery agent on slot 9 of the user's PC, on the common frame.
// Init's fourth value is the install folder (NUL-terminated text, or null: none); the first
// three are not read. There is no GetData.
#include <jni.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "plugins/common/debug_trace.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/recovery/agent/rescueagent_ctrl.h"
#include "plugins/recovery/store/store_paths.h"

namespace {

// The longest install folder the agent takes; a longer one is refused, never cut.
constexpr std::size_t kMaxFolderChars = 299;

class RescueagentDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        std::lock_guard lock(mutex_);
        folder_.clear();
        tooLong_ = false;
        if (values.d == 0) return;
        const char* text = reinterpret_cast<const char*>(values.d);
        const std::size_t length = ::strnlen(text, kMaxFolderChars + 1);
        if (length > kMaxFolderChars)
            tooLong_ = true;
        else
            folder_.assign(text, length);
    }

    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        plugin::DebugInit("RescueagentCtrl", nullptr, plugin::kTraceTidyUp);
        recovery::CRescueagentCtrl::Folders folders;
        {
            std::lock_guard lock(mutex_);
            if (tooLong_) {
                platform::DebugLine("RescueagentCtrl: the install folder is longer than 299 characters; not started");
                return nullptr;
            }
            folders.installFolder = folder_;
        }
        folders.recoveryFolder = recovery::DefaultRecoveryFolder();
        return std::make_unique<recovery::CRescueagentCtrl>(std::move(folders),
                                                            recovery::AgentClock::FromEnvironment());
    }

  private:
    std::mutex mutex_;
    std::string folder_;
    bool tooLong_ = false;
};

}  // namespace

TANDELO_PLUGIN_FRAME(RescueagentDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class ZxUserAppletDll. Init passes only its first number, and no folder.
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(ZxUserAppletDll, Init)(JNIEnv*, jobject, jint a) {
    ::Init(a, 0, 0, 0);
}
TANDELO_JAVA_TWIN_INITIALIZE(ZxUserAppletDll)
TANDELO_JAVA_TWIN_START(ZxUserAppletDll)
TANDELO_JAVA_TWIN_STOP(ZxUserAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(ZxUserAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(ZxUserAppletDll)
