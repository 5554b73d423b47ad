// The recorder's preferences: the Playback and Record pages, which the recorder's own sheet
// (Options, Preferences) and the main preferences sheet both show, and the Recording
// Description dialog of a server recording. The pages show the recorder bar's preferences
// when they are made and write them back on Store; the role's registry choices follow, so
// that the settings object saves them.
#pragma once

#include <QDialog>

#include "console/shell/preference_pages.h"
#include "console/shell/recorder_logic.h"

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace platform::qt {
class Cp1252TextEdit;
}

namespace console {

// What the pages need to know of the session.
struct RecorderPageContext {
    int startMode = 1;
    int oemVariant = 1;
    bool noAudio = false;  // Common/YorbNoAudio
    // The host's switches for the recorded features.
    bool screenSharing = true;
    bool keyboardChat = true;
    bool video = true;
    bool voiceChat = true;
    // Where Store also puts the registry choices (null: nowhere).
    RecorderChoices* choices = nullptr;
};

// "Playback Options": Broadcast or Preview, and Loop continuously.
class CPlayPropertyPage final : public CPreferencePage {
  public:
    CPlayPropertyPage(RecorderPreferences& preferences, const RecorderPageContext& context,
                      QWidget* parent = nullptr);
    void Store() override;

    QRadioButton* BroadcastRadio() const { return broadcast_; }
    QRadioButton* PreviewRadio() const { return preview_; }
    QCheckBox* LoopBox() const { return loop_; }

  private:
    RecorderPreferences& preferences_;
    RecorderPageContext context_;
    QRadioButton* broadcast_;
    QRadioButton* preview_;
    QCheckBox* loop_;
};

// "What to record" and "Save recording to".
class CRecPropertyPage final : public CPreferencePage {
  public:
    CRecPropertyPage(RecorderPreferences& preferences, const RecorderPageContext& context,
                     QWidget* parent = nullptr);
    void Store() override;

    QCheckBox* SharingBox() const { return sharing_; }
    QCheckBox* ChatBox() const { return chat_; }
    QCheckBox* VideoBox() const { return video_; }
    QCheckBox* VoiceBox() const { return voice_; }
    QRadioButton* MyPcRadio() const { return myPc_; }
    QRadioButton* SaveRadio() const { return save_; }
    QRadioButton* AppendRadio() const { return append_; }
    QRadioButton* ServerRadio() const { return server_; }
    QCheckBox* LimitAccessBox() const { return limit_; }
    QLabel* AccessText() const { return accessText_; }
    platform::qt::Cp1252TextEdit* AccessList() const { return list_; }
    QGroupBox* SaveFrame() const { return saveFrame_; }

  private:
    void UpdateEnabled();

    RecorderPreferences& preferences_;
    RecorderPageContext context_;
    QCheckBox* sharing_;
    QCheckBox* chat_;
    QCheckBox* video_;
    QCheckBox* voice_;
    QGroupBox* saveFrame_;
    QRadioButton* myPc_;
    QRadioButton* save_;
    QRadioButton* append_;
    QRadioButton* server_;
    QCheckBox* limit_;
    QLabel* accessText_;
    platform::qt::Cp1252TextEdit* list_;
};

// The recorder's own sheet, titled "Preferences": Playback, then Record; no Apply button.
class CRecorderPropertySheet final : public QDialog {
  public:
    CRecorderPropertySheet(RecorderPreferences& preferences, const RecorderPageContext& context,
                           QWidget* parent = nullptr);
    void accept() override;

    QTabWidget* Pages() const { return tabs_; }
    CPlayPropertyPage* PlayPage() const { return play_; }
    CRecPropertyPage* RecPage() const { return rec_; }

  private:
    QTabWidget* tabs_;
    CPlayPropertyPage* play_;
    CRecPropertyPage* rec_;
};

// "Recording Description": one edit of at most 42 characters, checked for Windows-1252; OK
// with an empty edit does nothing.
class CRecordingDescriptionDlg final : public QDialog {
  public:
    explicit CRecordingDescriptionDlg(const QString& initial, QWidget* parent = nullptr);
    void accept() override;

    QString Description() const { return description_; }
    QLineEdit* Edit() const { return edit_; }

  private:
    QLineEdit* edit_;
    QString description_;
};

}  // namespace console
