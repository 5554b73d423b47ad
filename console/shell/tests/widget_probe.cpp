// A probe plug-in with a window, built under a feature plug-in's name: its control object makes
// a widget on the GUI thread (and for the screen-sharing host a second one, the application
// picker), answers the widget's handle from GetData and destroys its widgets on the GUI thread
// before Start returns. It logs to TANDELO_PROBE_LOG, one line per event, each naming the
// library:
//   Init lib=<file>
//   Start lib=<file>                                                      (netsession runs it)
//   GetData lib=<file> window=<frame's handle> result=<handle>
//   Window lib=<file> message=<hex> w=<wParam> l=<lParam> [names=...]   (what its windows get)
//   WidgetsGone lib=<file>                                                (before Start returns)
//   WidgetsKept lib=<file>        (the GUI thread did not take the destruction within the bound)
// TANDELO_PROBE_GUI_WAIT_MS sets the bound of that destruction (10000 unless set).
// UM_VOICE_COMMAND is answered with TANDELO_PROBE_VOICE_ANSWER (1 unless set); with a record
// the line lists the object names of entries 1 to 10.
// ProbeSendNotice (an extra export) sends a notice to the frame from a thread of its own with
// a copy of the user id that it frees as soon as the send returns.
#include <dlfcn.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/control_object.h"
#include "plugins/common/frame.h"
#include "plugins/common/plugin_exports.h"

namespace {

constexpr std::uint32_t kWmUser = 0x0400;
constexpr std::uint32_t kGetAppPicker = kWmUser + 0xD3;
constexpr std::uint32_t kVoiceCommand = kWmUser + 0x14D;

std::string Library() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Library), &info) == 0 || !info.dli_fname) return "?";
    const std::string path = info.dli_fname;
    return path.substr(path.rfind('/') + 1);
}

void LogLine(const std::string& call, const std::string& rest) {
    static std::mutex mutex;
    const char* path = std::getenv("TANDELO_PROBE_LOG");
    if (!path) return;
    std::lock_guard lock(mutex);
    std::ofstream(path, std::ios::app) << call << " lib=" << Library() << rest << "\n";
}

std::string Hex(std::uintptr_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

struct Widgets {
    QWidget* main = nullptr;
    QWidget* picker = nullptr;
    platform::WindowHandle mainHandle{};
    platform::WindowHandle pickerHandle{};
};

platform::LRESULT Procedure(Widgets* widgets, const char* which, std::uint32_t message,
                            platform::WPARAM w, platform::LPARAM l) {
    if (message == 0x0002) return 0;  // WM_DESTROY: the widget is going
    std::string rest = std::string(" which=") + which + " message=" + Hex(message) +
                       " w=" + std::to_string(static_cast<std::intptr_t>(w)) +
                       " l=" + std::to_string(static_cast<std::intptr_t>(l));
    platform::LRESULT answer = 0;
    if (message == kGetAppPicker) {
        answer = static_cast<platform::LRESULT>(widgets->pickerHandle);
    } else if (message == kVoiceCommand) {
        const char* configured = std::getenv("TANDELO_PROBE_VOICE_ANSWER");
        answer = configured ? std::atoi(configured) : 1;
        if (w != 0) {
            const auto* record = reinterpret_cast<const std::intptr_t*>(w);
            rest += " names=";
            for (int i = 1; i <= 10; ++i) {
                const auto* control = reinterpret_cast<const QWidget*>(record[i]);
                rest += (i > 1 ? "," : "") + (control ? control->objectName().toStdString() : "");
            }
            rest += std::string(" icons=") + (record[11] && record[12] ? "2" : "0");
        }
    }
    LogLine("Window", rest);
    return answer;
}

class WidgetProbe : public plugin::ControlObject {
  public:
    void Startup() override {
        widgets_ = std::make_shared<Widgets>();
        auto widgets = widgets_;
        const bool picker = Library().find("rchost") != std::string::npos;
        platform::qt::RunOnGuiThread(
            [widgets, picker] {
                auto make = [&](const char* which, const QString& text) {
                    auto* widget = new QWidget;
                    auto* layout = new QVBoxLayout(widget);
                    layout->addWidget(new QLabel(text, widget));
                    widget->resize(200, 150);
                    const platform::WindowHandle handle = platform::qt::BindWidget(
                        widget, [widgets, which](platform::WindowHandle, std::uint32_t message,
                                                 platform::WPARAM w, platform::LPARAM l) {
                            return Procedure(widgets.get(), which, message, w, l);
                        });
                    return std::make_pair(widget, handle);
                };
                std::tie(widgets->main, widgets->mainHandle) =
                    make("main", QString::fromStdString("probe " + Library()));
                if (picker) {
                    std::tie(widgets->picker, widgets->pickerHandle) =
                        make("picker", "Applications: Editor, Terminal");
                }
            },
            10000);
    }

    void Shutdown() override {
        auto widgets = widgets_;
        const char* bound = std::getenv("TANDELO_PROBE_GUI_WAIT_MS");
        const auto status = platform::qt::RunOnGuiThread(
            [widgets] {
                delete widgets->main;
                delete widgets->picker;
                widgets->main = widgets->picker = nullptr;
            },
            bound ? static_cast<unsigned>(std::atoi(bound)) : 10000u);
        LogLine(status == platform::qt::GuiCallStatus::Done ? "WidgetsGone" : "WidgetsKept", "");
    }

    platform::WindowHandle MainWindow() override {
        return widgets_ ? widgets_->mainHandle : platform::WindowHandle{};
    }

  private:
    std::shared_ptr<Widgets> widgets_;
};

class WidgetProbeDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues&) override {}
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<WidgetProbe>();
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(WidgetProbeDefinition)

TANDELO_PLUGIN_API void Init(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
    LogLine("Init", "");
    TandeloPluginFrame().Init(plugin::InitValues{a, b, c, d});
}

TANDELO_PLUGIN_API void Start() {
    LogLine("Start", "");
    TandeloPluginFrame().Start();
    LogLine("StartReturned", "");
}

TANDELO_PLUGIN_API void Stop() { TandeloPluginFrame().Stop(); }

TANDELO_PLUGIN_API std::int32_t SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) {
    return TandeloPluginFrame().SendMsg(buffer, capacity, flag);
}

TANDELO_PLUGIN_API void ReceiveMsg(const char* sender, const void* data, std::int32_t length) {
    TandeloPluginFrame().ReceiveMsg(sender, data, length);
}

TANDELO_PLUGIN_API void DispatchMsg(std::int32_t kind, const void* data, std::int32_t length) {
    TandeloPluginFrame().DispatchMsg(kind, data, length);
}

TANDELO_PLUGIN_API void* GetData(void* window) {
    void* result = platform::WindowHandleToPointer(
        TandeloPluginFrame().GetData(platform::WindowHandleFromPointer(window)));
    LogLine("GetData", " window=" + Hex(reinterpret_cast<std::uintptr_t>(window)) +
                           " result=" + Hex(reinterpret_cast<std::uintptr_t>(result)));
    return result;
}

// Sends `message` to the window GetData was given, from a thread of its own, with a heap copy
// of `userId` (null: none) that is freed as soon as the send returns; lParam as given. The
// send's answer.
TANDELO_PLUGIN_API std::intptr_t ProbeSendNotice(void* frame, std::uint32_t message,
                                                 const char* userId, std::intptr_t lParam) {
    std::intptr_t answer = 0;
    std::thread([&] {
        char* copy = userId ? strdup(userId) : nullptr;
        answer = platform::SendMessage(platform::WindowHandleFromPointer(frame), message,
                                       reinterpret_cast<platform::WPARAM>(copy), lParam);
        std::free(copy);
    }).join();
    return answer;
}

// As ProbeSendNotice with plain values in both parameters.
TANDELO_PLUGIN_API std::intptr_t ProbeSendValues(void* frame, std::uint32_t message,
                                                 std::intptr_t wParam, std::intptr_t lParam) {
    std::intptr_t answer = 0;
    std::thread([&] {
        answer = platform::SendMessage(platform::WindowHandleFromPointer(frame), message,
                                       static_cast<platform::WPARAM>(wParam), lParam);
    }).join();
    return answer;
}
