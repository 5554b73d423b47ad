#include "platform/qt/widget_window.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/qt/gui_executor.h"

namespace platform::qt {
namespace {

// Handles bound to widgets; read and written on the GUI thread only.
std::unordered_map<std::uintptr_t, QPointer<QWidget>>& BoundWidgets() {
    static auto* const table = new std::unordered_map<std::uintptr_t, QPointer<QWidget>>;
    return *table;
}

}  // namespace

WindowHandle BindWidget(QWidget* widget, WindowProc proc) {
    if (!widget || !proc) return WindowHandle{};
    auto executor = GuiExecutor();
    if (!executor || !executor->RunsOnCurrentThread()) return WindowHandle{};
    const WindowHandle handle = CreateMessageWindow(std::move(proc), std::move(executor));
    if (handle == WindowHandle{}) return handle;
    const auto key = static_cast<std::uintptr_t>(handle);
    BoundWidgets()[key] = widget;
    // Emitted on the GUI thread from the widget's destructor.
    QObject::connect(widget, &QObject::destroyed, [handle, key] {
        BoundWidgets().erase(key);
        DestroyWindow(handle);
    });
    return handle;
}

QWidget* WidgetFromHandle(WindowHandle window) {
    if (!OnGuiThread() || !IsWindow(window)) return nullptr;
    auto& table = BoundWidgets();
    auto it = table.find(static_cast<std::uintptr_t>(window));
    return it == table.end() ? nullptr : it->second.data();
}

std::uint32_t NativeWindowId(WindowHandle window, unsigned timeoutMs) {
    auto id = std::make_shared<std::atomic<std::uint32_t>>(0);
    const auto status = RunOnGuiThread(
        [window, id] {
            if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
            if (QWidget* widget = WidgetFromHandle(window)) {
                id->store(static_cast<std::uint32_t>(widget->winId()));
            }
        },
        timeoutMs);
    return status == GuiCallStatus::Done ? id->load() : 0;
}

}  // namespace platform::qt
