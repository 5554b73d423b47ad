// libsysinfouser.so: the system-information collector on the user's PC, on the common
// frame. Init's values are ignored; there is no GetData. The facts are this Linux PC's.
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>

#include "plugins/common/java_arrays.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/sysinfo/user/linux_facts.h"
#include "plugins/sysinfo/user/sysinfouser_ctrl.h"

namespace {

// The folder prefix a Java host hands to Initialize. It named where the process-status
// library was loaded from; here it is kept for the run and never used to load anything.
std::mutex prefixMutex;
std::string folderPrefix;

class SysinfoUserDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<sysinfo::CSysinfouserCtrl>(std::make_unique<sysinfo::LinuxFacts>());
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(SysinfoUserDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class SIUserAppletDll. Init and Initialize pass their first number and
// zeros; Initialize keeps its byte array as the folder prefix.
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(SIUserAppletDll, Init)(JNIEnv*, jobject,
                                                                           jint a, jint, jint) {
    ::Init(a, 0, 0, 0);
}
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(SIUserAppletDll, Initialize)(
    JNIEnv* env, jobject, jint a, jint, jint, jbyteArray data) {
    {
        plugin::java::Bytes bytes(env, data);
        std::lock_guard lock(prefixMutex);
        if (bytes.Ok()) {
            const auto* text = reinterpret_cast<const char*>(bytes.Data());
            folderPrefix.assign(text, static_cast<std::size_t>(bytes.Length()));
            folderPrefix.resize(folderPrefix.find('\0') == std::string::npos
                                    ? folderPrefix.size()
                                    : folderPrefix.find('\0'));
        }
    }
    ::Init(a, 0, 0, 0);
}
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(SIUserAppletDll, Start)(JNIEnv*, jobject) {
    ::Start();
    std::lock_guard lock(prefixMutex);
    folderPrefix.clear();  // kept until Start returns
}
TANDELO_JAVA_TWIN_STOP(SIUserAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(SIUserAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(SIUserAppletDll)
