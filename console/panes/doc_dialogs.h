// The document manager's dialogs: "Copying..." (CCopyProgressDlg), which is also the copy
// worker that moves a list of files from one tree to the other one file at a time, the
// "Confirm File Replace" prompt (CConfirmReplaceDlg) and the "Properties" dialog of an item
// (CFilePropertiesDlg).
//
// Threads: all on the GUI thread. The copy dialog is modal to the user but runs no loop of its
// own: its steps are queued calls, and the pane hands it the store's progress notices and
// replies (Progress, Next) as they arrive.
#pragma once

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/panes/doc_item_info.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace console {

// The replace prompt's answers: the ids of its buttons.
inline constexpr int kReplaceYes = 1826;
inline constexpr int kReplaceNo = 4;
inline constexpr int kReplaceYesToAll = 5;
inline constexpr int kReplaceCancel = 2;

class CConfirmReplaceDlg final : public QDialog {
  public:
    CConfirmReplaceDlg(QWidget* parent, const DocItemInfo& newItem, const DocItemInfo& existing);
    QLabel* Sentence() const { return sentence_; }
    QLabel* ExistingFacts() const { return existing_; }
    QLabel* NewFacts() const { return new_; }

  private:
    QLabel* sentence_ = nullptr;
    QLabel* existing_ = nullptr;
    QLabel* new_ = nullptr;
};

class CFilePropertiesDlg final : public QDialog {
  public:
    CFilePropertiesDlg(QWidget* parent, const DocItemInfo& item);
    QLabel* Field(int id) const;  // 1814 to 1821, 1817 and 1821 with their labels 1819, 1822

  private:
    std::vector<std::pair<int, QLabel*>> fields_;
};

// One file of a copy: a store item (its display path and facts) or a local file.
struct CopySource {
    bool fromStore = false;
    std::string path;  // display path in the store, or the local path
    DocItemInfo info;  // the store item's facts (local files are read when their turn comes)
};

// What the copy needs of the pane.
struct CopyActions {
    // The facts of a store item by display path, if the tree has it.
    std::function<std::optional<DocItemInfo>(const std::string& display)> findStoreItem;
    // A display path in the store as the store knows it.
    std::function<std::string(const std::string& display)> toStore;
    // Sends "Copy" (source, destination: store or local paths) through the worker.
    std::function<void(const std::string& source, const std::string& destination)> sendCopy;
    std::function<void()> cancelIo;
    // The replace prompt (a test may answer it); the default runs CConfirmReplaceDlg.
    std::function<int(const DocItemInfo& newItem, const DocItemInfo& existing)> askReplace;
};

class CCopyProgressDlg final : public QDialog {
  public:
    // toStore: the destination folder is the store's (a display path), else a local folder.
    CCopyProgressDlg(QWidget* parent, std::vector<CopySource> items, std::string destination,
                     bool toStore, CopyActions actions);

    // Starts the copy: shown modally, the first item follows.
    void Start();
    // UM_COPY_NEXT: the next item.
    void Next();
    // UM_COPY_PROGRESS: a notice's byte count.
    void Progress(std::uint64_t bytes);
    // Whether the dialog is open, and the name of the file the store is copying.
    bool IsOpen() const { return open_; }
    const std::string& CurrentName() const { return currentName_; }
    bool ToStore() const { return toStore_; }
    const std::string& Destination() const { return destination_; }

    QProgressBar* Bar() const { return bar_; }
    QLabel* FileName() const { return fileName_; }
    QPushButton* CancelButton() const { return cancel_; }
    // Called once when the dialog has closed.
    std::function<void()> onClosed;

  private:
    void PostNext();
    void Close();
    void OnCancel();
    void ShowError(const QString& caption, const QString& text);
    bool CopyLocally(const std::filesystem::path& from, const std::filesystem::path& to);

    std::vector<CopySource> items_;
    std::size_t position_ = 0;
    std::string destination_;
    bool toStore_;
    CopyActions actions_;
    bool yesToAll_ = false;
    std::uint64_t moved_ = 0;
    std::uint64_t size_ = 0;
    std::string currentName_;
    bool open_ = false;
    bool closed_ = false;

    QLabel* icon_ = nullptr;
    QLabel* fileName_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace console
