// The status log: a dialog with a read-only log and Copy and Clear. Lines are appended with
// AppendLine; once the log has grown past 16,384 characters the next line also drops its
// older half (StatusLogText). Copy puts the whole log on the clipboard. GUI thread only.
#pragma once

#include <QDialog>

#include <string_view>

#include "plugins/filexfer/user/status_log_text.h"

class QPlainTextEdit;

namespace ftxuser {

class CStatusDlg final : public QDialog {
  public:
    explicit CStatusDlg(QWidget* parent = nullptr);

    void AppendLine(std::string_view line);
    void CopyLog();
    void ClearLog();
    // The log as shown, one line per line.
    QString LogText() const;

  private:
    void Show();

    StatusLogText text_;
    QPlainTextEdit* log_ = nullptr;
};

}  // namespace ftxuser
