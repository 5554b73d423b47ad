// Message boxes of the console. Their texts come from the server, a peer or a plug-in and are
// always shown as plain text. A box never runs a modal loop inside a sent message: it is
// opened and the caller returns at once.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace console {

// Opens an application-modal box (stay-on-top with MB_TOPMOST); the icon from the style.
void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                    std::uint32_t style);

// The same box, run to its end (for posted handlers and start-up only).
void RunMessageBox(QWidget* owner, const QString& caption, const QString& text,
                   std::uint32_t style);

}  // namespace console
