// libwebshare.so: co-browsing on slot 5, in both roles, on the common frame. Init's first
// value is the role (non-zero: host), its fourth the base address of the start pages, which
// is copied at once. GetData keeps the console's window for the stop notice and answers none.
// With a QApplication in the process the co-browse window is Qt WebEngine on the GUI thread;
// without one the plug-in runs without a browser.
#include <jni.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/qt/gui_executor.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/webshare/webshare_ctrl.h"

namespace {

// The longest base address taken from Init.
constexpr std::size_t kMaxBaseAddress = 2048;

class WebshareDefinition;
WebshareDefinition& Definition();

class WebshareDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        std::lock_guard lock(mutex_);
        if (armed_) return;  // a second Init while the module object exists changes nothing
        armed_ = true;
        host_ = values.a != 0;
        const auto* base = reinterpret_cast<const char*>(values.d);
        base_ = base != nullptr ? std::string(base, ::strnlen(base, kMaxBaseAddress)) : std::string();
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        std::lock_guard lock(mutex_);
        return std::make_unique<Control>(host_, base_, platform::qt::GuiExecutor() != nullptr,
                                         [] { TandeloPluginFrame().Stop(); });
    }

  private:
    // Disarms the definition when the run's object goes, so that the next Init is taken.
    class Control final : public webshare::CWebshareCtrl {
      public:
        using CWebshareCtrl::CWebshareCtrl;
        ~Control() override { Definition().Disarm(); }
    };
    void Disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }

    std::mutex mutex_;
    bool armed_ = false;
    bool host_ = false;
    std::string base_;
};

WebshareDefinition& Definition() {
    static WebshareDefinition definition;
    return definition;
}

}  // namespace

plugin::Frame& TandeloPluginFrame() {
    static plugin::Frame frame(Definition());
    return frame;
}

TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class WebshareAppletDll. Initialize passes the role, the second integer
// twice and the array's bytes (copied by Init; the array may be released at once).
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(WebshareAppletDll, Initialize)(
    JNIEnv* env, jobject, jint role, jint b, jint, jbyteArray base) {
    plugin::java::Initialize(env, &::Init, role, b, b, base);
}
TANDELO_JAVA_TWIN_START(WebshareAppletDll)
TANDELO_JAVA_TWIN_STOP(WebshareAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(WebshareAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(WebshareAppletDll)
