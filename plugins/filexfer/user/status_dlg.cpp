/*
 * Keeps the log in a StatusLogText and treats the widget as a view: an append or clear changes the
 * text, then Show rebuilds the whole view from it. Show refreshes the log only and does not open
 * the dialog window.
 */
#include "plugins/filexfer/user/status_dlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/codepage.h"

namespace ftxuser {

CStatusDlg::CStatusDlg(QWidget* parent) : QDialog(parent) {
    log_ = new QPlainTextEdit(this);
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setObjectName("log");
    auto* copy = new QPushButton("Copy", this);
    copy->setObjectName("copy");
    auto* clear = new QPushButton("Clear", this);
    clear->setObjectName("clear");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addStretch(2);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_, 1);
    layout->addLayout(buttons);
    resize(460, 340);
    connect(copy, &QPushButton::clicked, this, [this] { CopyLog(); });
    connect(clear, &QPushButton::clicked, this, [this] { ClearLog(); });
}

void CStatusDlg::AppendLine(std::string_view line) {
    // This can also remove older lines from the front, so adding just the new line to the widget
    // would not be enough.
    text_.AppendLine(line);
    Show();
}

void CStatusDlg::ClearLog() {
    text_.Clear();
    Show();
}

QString CStatusDlg::LogText() const { return log_->toPlainText(); }

void CStatusDlg::CopyLog() {
    QGuiApplication::clipboard()->setText(LogText());
}

void CStatusDlg::Show() {
    // The model keeps CR LF; the widget shows one line per line. Texts are Windows-1252.
    std::string shown = platform::Cp1252ToUtf8(text_.Text());
    std::string lines;
    lines.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The CR goes only when an LF follows; a lone CR stays. With the final LF dropped below,
        // "a" CR LF "b" CR LF becomes "a" LF "b", without an empty last line.
        if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
        lines.push_back(shown[i]);
    }
    if (!lines.empty() && lines.back() == '\n') lines.pop_back();
    log_->setPlainText(QString::fromStdString(lines));  // plain text, never rich text
    // setPlainText puts the view back at the top, so it is moved to the end, where the newest line
    // is.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

}  // namespace ftxuser
