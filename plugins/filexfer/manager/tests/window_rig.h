// A computer window on a drive document of this PC or of the other PC, with a beeper that
// counts, and helpers that answer the modal questions as a user would.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/list_pane.h"
#include "plugins/filexfer/manager/tests/manager_rig.h"
#include "plugins/filexfer/manager/tree_pane.h"

namespace ftx::testing {

class CountingBeeper : public Beeper {
  public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

struct WindowRig : ManagerRig {
    explicit WindowRig(bool local, bool otherInProcess = true) : ManagerRig(otherInProcess), local(local) {}
    ~WindowRig() { win.reset(); }

    // Opens the window on C: and waits for the root's listing.
    void Open() {
        SDriveInfo drive;
        drive.number = 3;
        drive.fsFlags = kFsCaseSensitiveSearch;
        drive.sectorsPerCluster = 8;
        drive.bytesPerSector = 512;
        drive.totalClusters = 1000000;
        drive.freeClusters = 500000;
        doc.Init(drive, local, local ? "This PC:  here" : "Other PC:  there");
        win = std::make_unique<CChildWin>(ctrl, settings, beeper);
        ASSERT_TRUE(win->AttachDocument(&doc));
        win->move(20, 20);
        win->show();
        ASSERT_TRUE(SpinUntil([&] { return doc.Root()->listingComplete && !win->Busy() && win->List()->ShownFolder() == doc.Root(); }));
    }
    // Shows a folder in the list (the tree's selection, after the settle time).
    void ShowFolder(const std::string& path) {
        CDir* node = doc.FindNode(path);
        ASSERT_NE(node, nullptr) << path;
        if (!node->listingComplete) {
            ASSERT_TRUE(SpinUntil([&] { return !win->Busy(); }));
            ASSERT_EQ(win->RetrieveDir(path, 2, 1, 1), 1);
            ASSERT_TRUE(SpinUntil([&] { return node->listingComplete && !win->Busy(); }));
        }
        win->List()->ShowDir(node, true);
    }
    std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        auto& rows = win->List()->Rows();
        for (int r = 0; r < rows.rowCount(); ++r) names.push_back(rows.NodeAt(r)->GetName());
        return names;
    }
    QModelIndex Row(const std::string& name) {
        auto& rows = win->List()->Rows();
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.NodeAt(r)->GetName() == name) return rows.index(r, 0);
        return {};
    }
    void SelectRows(const std::vector<std::string>& names) {
        win->List()->clearSelection();
        for (const auto& n : names)
            win->List()->selectionModel()->select(Row(n), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::size_t Sent(std::uint32_t type) {
        std::size_t n = 0;
        if (!other) return n;
        for (auto t : other->Requests()) n += t == type;
        return n;
    }

    bool local;
    ManagerSettings settings;
    CountingBeeper beeper;
    CPmxDoc doc{std::make_shared<CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates))};
    std::unique_ptr<CChildWin> win;
};

// Runs `answer` on the next modal window once it shows (from the event loop of whoever
// opened it); gives up after the bound.
inline void AnswerNextModal(std::function<void(QWidget*)> answer, std::vector<QString>* texts = nullptr,
                            int boundMs = 20000) {
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now() +
                                                                             std::chrono::milliseconds(boundMs));
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, texts, deadline, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            if (texts) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    texts->push_back(box->windowTitle() + "|" + box->text());
                else
                    texts->push_back(modal->windowTitle());
            }
            answer(modal);
            *poll = nullptr;  // breaks the cycle
            return;
        }
        if (std::chrono::steady_clock::now() < *deadline)
            QTimer::singleShot(20, *poll);
        else
            *poll = nullptr;  // nothing came: the cycle goes all the same
    };
    QTimer::singleShot(20, *poll);
}

inline void Press(QWidget* modal, const QString& buttonText) {
    for (auto* b : modal->findChildren<QPushButton*>())
        if (b->text().remove('&') == QString(buttonText).remove('&')) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << buttonText.toStdString();
}

}  // namespace ftx::testing
