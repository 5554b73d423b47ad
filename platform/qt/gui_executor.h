// The GUI thread as a window executor: windows bound to widgets have their messages
// handled here, and plug-in threads run work on the GUI thread through it.
//
// There is one executor per process and per QApplication, shared by the console and every
// plug-in through this shared library. Posted work runs as queued events on the GUI thread,
// in order; sent work is queued ahead of posted work and is handled by every event loop of
// the GUI thread, modal ones included. When the QApplication goes, queued work is dropped
// (its drop actions run) and new work is refused.
//
// Without a QApplication there is no executor: every call here fails at once, so that
// plug-in engines and test harnesses run headless.
#pragma once

#include <functional>
#include <memory>

#include "platform/window_messages.h"

namespace platform::qt {

// The process's GUI executor; nullptr without a QApplication.
std::shared_ptr<WindowExecutor> GuiExecutor();

// True on the thread of the QApplication; false without one.
bool OnGuiThread();

enum class GuiCallStatus {
    Done,            // the work ran to its end
    NoGui,           // no QApplication, or it is going: the work never runs
    TimedOut,        // the bound passed before the work started; it never runs
    TimedOutInWork,  // the bound passed while the work ran; it keeps what it captured
};

// Runs `work` on the GUI thread: a direct call there; from any other thread it is queued
// ahead of posted work and the caller waits at most timeoutMs. The work owns its captures
// until it has finished, so a caller that gives up frees nothing the work reads: capture
// by value or by shared pointer, never by reference. When the bound runs out, the library that
// holds the work's code and the one that called stay loaded for the rest of the process: work
// still running, or widgets left undestroyed, may run their code later, after the plug-in
// that made them has returned from its Start.
GuiCallStatus RunOnGuiThread(std::function<void()> work, unsigned timeoutMs);

}  // namespace platform::qt
