// The preferences sheet's pages of the session's features: Queues, Screen Sharing, Video and
// Files. Each page shows the values of the settings object when it is made, for the role it
// is made for, and writes them back when the sheet is confirmed (Store); Cancel leaves the
// values as they were. The frame makes the pages anew at every role layout.
#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;

namespace console {

struct SessionValues;

// What every page of the sheet offers it.
class CPreferencePage : public QWidget {
  public:
    using QWidget::QWidget;
    // Writes the page into the session values.
    virtual void Store() = 0;
};

// "When a user joins a queue": the three queue reactions.
class CQueuesPage final : public CPreferencePage {
  public:
    CQueuesPage(SessionValues& values, QWidget* parent = nullptr);
    void Store() override;

    QCheckBox* SoundBox() const { return sound_; }
    QCheckBox* FrontBox() const { return front_; }
    QCheckBox* RestoreBox() const { return restore_; }

  private:
    SessionValues& values_;
    QCheckBox* sound_;
    QCheckBox* front_;
    QCheckBox* restore_;
};

// Colour depth, scan rate, the skipped sharing dialog's start, and the windows kept out of the
// shared picture. `afterStore` runs once the values are stored (the frame tells the running
// screen-sharing host which windows to hide).
class CScreenSharingPage final : public CPreferencePage {
  public:
    CScreenSharingPage(SessionValues& values, int role, std::function<void()> afterStore,
                       QWidget* parent = nullptr);
    void Store() override;

    QRadioButton* DepthRadio(int bits) const;  // 8, 16 or 24
    QRadioButton* ScanRadio(int index) const;  // 0, 1 or 2
    QCheckBox* AlwaysStartBox() const { return alwaysStart_; }
    QRadioButton* DesktopRadio() const { return desktop_; }
    QRadioButton* ApplicationRadio() const { return applications_; }
    QCheckBox* HideAttendees() const { return hideAttendees_; }
    QCheckBox* HideKeyboardChat() const { return hideChat_; }
    QCheckBox* HideVideo() const { return hideVideo_; }
    QCheckBox* HideQueues() const { return hideQueues_; }
    QCheckBox* HideDocManager() const { return hideDocManager_; }
    QCheckBox* HidePolling() const { return hidePolling_; }
    QButtonGroup* DepthGroup() const { return depth_; }
    QButtonGroup* ScanGroup() const { return scan_; }

  private:
    SessionValues& values_;
    std::function<void()> afterStore_;
    QButtonGroup* depth_;
    QButtonGroup* scan_;
    QCheckBox* alwaysStart_;
    QRadioButton* desktop_;
    QRadioButton* applications_;
    QCheckBox* hideAttendees_;
    QCheckBox* hideChat_;
    QCheckBox* hideVideo_;
    QCheckBox* hideQueues_;
    QCheckBox* hideDocManager_;
    QCheckBox* hidePolling_;
};

// Frame rate, quality, picture size and, where the role has voice chat, whether voice starts
// with video. `setStartVoice` receives that choice on Store.
class CVideoPage final : public CPreferencePage {
  public:
    CVideoPage(SessionValues& values, int role, std::function<void(bool)> setStartVoice,
               QWidget* parent = nullptr);
    void Store() override;

    QComboBox* FrameRateBox() const { return frameRate_; }
    QRadioButton* QualityRadio(int quality) const;  // 0 good, 1 better, 2 best
    QRadioButton* SmallSizeRadio() const { return small_; }
    QRadioButton* LargeSizeRadio() const { return large_; }
    QGroupBox* AudioGroup() const { return audio_; }
    QCheckBox* StartVoiceBox() const { return startVoice_; }

  private:
    enum class VoiceValue { None, Conference, Support };

    SessionValues& values_;
    std::function<void(bool)> setStartVoice_;
    VoiceValue voiceValue_ = VoiceValue::None;
    QComboBox* frameRate_;
    QButtonGroup* quality_;
    QRadioButton* small_;
    QRadioButton* large_;
    QGroupBox* audio_;
    QCheckBox* startVoice_;
};

// "Always start with:" file transfer or the document manager.
class CFilesPage final : public CPreferencePage {
  public:
    CFilesPage(SessionValues& values, QWidget* parent = nullptr);
    void Store() override;

    QCheckBox* AlwaysStartBox() const { return alwaysStart_; }
    QRadioButton* FileTransferRadio() const { return fileTransfer_; }
    QRadioButton* DocManagerRadio() const { return docManager_; }

  private:
    SessionValues& values_;
    QCheckBox* alwaysStart_;
    QRadioButton* fileTransfer_;
    QRadioButton* docManager_;
};

}  // namespace console
