// librcviewer.so (hook name "rcviewer.dll"): the viewer on the common plug-in frame.
// Init(0, 0, 0, pointer to plugin::ViewerStartParams or null). Its Java twins are those of
// RcviewerAppletDll; Initialize takes the 32-bit record as a byte array.
#include <jni.h>

#include <memory>
#include <vector>

#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/screen/rcviewer/viewer_ctrl.h"
#include "plugins/screen/rcviewer/viewer_start.h"

namespace {

class RcviewerDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        start_ = rcviewer::ReadStart(reinterpret_cast<const plugin::ViewerStartParams*>(values.d));
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<rcviewer::CViewerCtrl>(start_);
    }

  private:
    rcviewer::ViewerStart start_;
};

}  // namespace

TANDELO_PLUGIN_FRAME(RcviewerDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

TANDELO_JAVA_TWIN_START(RcviewerAppletDll)
TANDELO_JAVA_TWIN_STOP(RcviewerAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(RcviewerAppletDll)
TANDELO_JAVA_TWIN_RECEIVENODEMSG(RcviewerAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(RcviewerAppletDll)
TANDELO_JAVA_TWIN_DISPATCHMSG(RcviewerAppletDll)

// Initialize(a, b, c, record): the Java host's record has the 32-bit layout; the in-memory
// record is built from it for Init. A null record starts with the defaults.
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(RcviewerAppletDll, Initialize)(
    JNIEnv* env, jobject, jint a, jint b, jint c, jbyteArray data) {
    if (data == nullptr) {
        ::Init(a, b, c, 0);
        return;
    }
    const jsize length = env->GetArrayLength(data);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (length > 0)
        env->GetByteArrayRegion(data, 0, length, reinterpret_cast<jbyte*>(bytes.data()));
    plugin::ViewerStartParams params;
    rcviewer::FillFromJavaRecord(bytes, params);
    ::Init(a, b, c, reinterpret_cast<std::intptr_t>(&params));
}
