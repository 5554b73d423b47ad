#include "console/shell/preference_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/shell/session_values.h"

namespace console {
namespace {

constexpr int kSupportHost = 3;
constexpr int kConferenceHost = 1;
constexpr int kPlayer = 7;

QRadioButton* Radio(const char* text, QButtonGroup* group, int id, QLayout* layout,
                    QWidget* parent) {
    auto* radio = new QRadioButton(text, parent);
    group->addButton(radio, id);
    layout->addWidget(radio);
    return radio;
}

// "Always start with:" enables its two radios while it is ticked.
void BindAlwaysStart(QCheckBox* box, QRadioButton* first, QRadioButton* second) {
    auto update = [box, first, second] {
        first->setEnabled(box->isChecked());
        second->setEnabled(box->isChecked());
    };
    QObject::connect(box, &QCheckBox::toggled, box, update);
    update();
}

}  // namespace

// ---- Queues ----

CQueuesPage::CQueuesPage(SessionValues& values, QWidget* parent)
    : CPreferencePage(parent), values_(values) {
    auto* group = new QGroupBox("When a user joins a queue", this);
    auto* boxes = new QVBoxLayout(group);
    sound_ = new QCheckBox("Play audio prompt", group);
    front_ = new QCheckBox("Bring this application to the foreground", group);
    restore_ = new QCheckBox("Restore console if minimized", group);
    boxes->addWidget(sound_);
    boxes->addWidget(front_);
    boxes->addWidget(restore_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
    sound_->setChecked(values.queues.sound);
    front_->setChecked(values.queues.bringToFront);
    restore_->setChecked(values.queues.restore);
}

void CQueuesPage::Store() {
    values_.queues.sound = sound_->isChecked();
    values_.queues.bringToFront = front_->isChecked();
    values_.queues.restore = restore_->isChecked();
}

// ---- Screen Sharing ----

CScreenSharingPage::CScreenSharingPage(SessionValues& values, int role,
                                       std::function<void()> afterStore, QWidget* parent)
    : CPreferencePage(parent), values_(values), afterStore_(std::move(afterStore)) {
    const ScreenSharingValues& screen = values.screen;
    auto* layout = new QGridLayout(this);

    auto* colours = new QGroupBox("Colors", this);
    auto* colourColumn = new QVBoxLayout(colours);
    depth_ = new QButtonGroup(this);
    Radio("256 Colors", depth_, 8, colourColumn, colours);
    Radio("High Color (16 bit)", depth_, 16, colourColumn, colours);
    Radio("True Color (24 bit)", depth_, 24, colourColumn, colours);
    const int bits = screen.bitsPerPixel == 16 || screen.bitsPerPixel == 24
                         ? static_cast<int>(screen.bitsPerPixel)
                         : 8;
    depth_->button(bits)->setChecked(true);
    layout->addWidget(colours, 0, 0);

    auto* scanRate = new QGroupBox("Scan Rate", this);
    auto* scanColumn = new QVBoxLayout(scanRate);
    scan_ = new QButtonGroup(this);
    Radio("Low", scan_, 0, scanColumn, scanRate);
    Radio("Medium", scan_, 1, scanColumn, scanRate);
    Radio("High", scan_, 2, scanColumn, scanRate);
    const int index = screen.scanRateIndex == 0 || screen.scanRateIndex == 2
                          ? static_cast<int>(screen.scanRateIndex)
                          : 1;
    scan_->button(index)->setChecked(true);
    layout->addWidget(scanRate, 0, 1);

    auto* skip = new QGroupBox("Skip initial dialog box", this);
    auto* skipColumn = new QVBoxLayout(skip);
    alwaysStart_ = new QCheckBox("Always start with:", skip);
    skipColumn->addWidget(alwaysStart_);
    auto* start = new QButtonGroup(this);
    desktop_ = Radio("Desktop Sharing", start, 0, skipColumn, skip);
    applications_ = Radio("Application Sharing", start, 1, skipColumn, skip);
    desktop_->setContentsMargins(16, 0, 0, 0);
    applications_->setContentsMargins(16, 0, 0, 0);
    (values.choices.sharingStart == 1 ? applications_ : desktop_)->setChecked(true);
    alwaysStart_->setChecked(values.choices.sharingSkipDialog);
    BindAlwaysStart(alwaysStart_, desktop_, applications_);
    layout->addWidget(skip, 1, 0);

    auto* hide = new QGroupBox("Hide from participants view", this);
    auto* hideColumn = new QVBoxLayout(hide);
    hideAttendees_ = new QCheckBox("Attendees", hide);
    hideChat_ = new QCheckBox("Keyboard Chat", hide);
    hideVideo_ = new QCheckBox("Video", hide);
    hideQueues_ = new QCheckBox("Queues", hide);
    hideDocManager_ = new QCheckBox("Document Manager", hide);
    hidePolling_ = new QCheckBox("Polling", hide);
    hideAttendees_->setChecked(screen.hideAttendees);
    hideChat_->setChecked(screen.hideKeyboardChat);
    hideVideo_->setChecked(screen.hideVideo);
    hideQueues_->setChecked(screen.hideQueues);
    hideDocManager_->setChecked(screen.hideDocManager);
    hidePolling_->setChecked(screen.hidePolling);
    QCheckBox* const order[] = {hideAttendees_, hideChat_, hideVideo_};
    for (QCheckBox* box : order) hideColumn->addWidget(box);
    if (role == kSupportHost) {
        // A support host has no polling or document manager.
        hideColumn->addWidget(hideQueues_);
        for (QCheckBox* box : {hidePolling_, hideDocManager_}) {
            box->setChecked(false);
            box->hide();
        }
    } else {
        // No queues outside a support host; polling takes the queues' place.
        hideQueues_->setChecked(false);
        hideQueues_->hide();
        hideColumn->addWidget(hidePolling_);
        hideColumn->addWidget(hideDocManager_);
    }
    if (role == kPlayer) {
        for (QCheckBox* box : {hideAttendees_, hidePolling_, hideDocManager_}) {
            box->setEnabled(false);
        }
    } else if (role == kConferenceHost) {
        const ConferenceSwitches& on = values.conference;
        hideChat_->setEnabled(on.keyboardChat);
        hideVideo_->setEnabled(on.video);
        hideDocManager_->setEnabled(on.docManager);
        hidePolling_->setEnabled(on.polling);
    } else if (role == kSupportHost) {
        hideChat_->setEnabled(values.support.keyboardChat);
        hideVideo_->setEnabled(values.support.video);
    }
    layout->addWidget(hide, 1, 1);
    layout->setRowStretch(2, 1);
}

QRadioButton* CScreenSharingPage::DepthRadio(int bits) const {
    return static_cast<QRadioButton*>(depth_->button(bits));
}

QRadioButton* CScreenSharingPage::ScanRadio(int index) const {
    return static_cast<QRadioButton*>(scan_->button(index));
}

void CScreenSharingPage::Store() {
    ScreenSharingValues& screen = values_.screen;
    const int bits = depth_->checkedId();
    screen.bitsPerPixel = bits == 16 || bits == 24 ? static_cast<std::uint32_t>(bits) : 8;
    const bool high = ScanRadio(2)->isChecked();
    const bool medium = ScanRadio(1)->isChecked();
    screen.scanRateIndex = ScanRadio(0)->isChecked() ? 0 : high && !medium ? 2 : 1;
    screen.hideAttendees = hideAttendees_->isChecked();
    screen.hideKeyboardChat = hideChat_->isChecked();
    screen.hideVideo = hideVideo_->isChecked();
    screen.hideQueues = hideQueues_->isChecked();
    screen.hideDocManager = hideDocManager_->isChecked();
    screen.hidePolling = hidePolling_->isChecked();
    values_.choices.sharingSkipDialog = alwaysStart_->isChecked();
    values_.choices.sharingStart = desktop_->isChecked() ? 0 : 1;
    if (afterStore_) afterStore_();
}

// ---- Video ----

CVideoPage::CVideoPage(SessionValues& values, int role, std::function<void(bool)> setStartVoice,
                       QWidget* parent)
    : CPreferencePage(parent), values_(values), setStartVoice_(std::move(setStartVoice)) {
    const VideoValues& video = values.video;
    auto* layout = new QVBoxLayout(this);
    auto* startUp = new QGroupBox("Start-up Settings", this);
    auto* grid = new QGridLayout(startUp);

    grid->addWidget(new QLabel("Frames/Sec", startUp), 0, 0);
    frameRate_ = new QComboBox(startUp);
    frameRate_->addItems({"1", "2", "4", "8", "12", "15", "24", "30"});
    const int found = frameRate_->findText(QString::number(video.frameRate));
    frameRate_->setCurrentIndex(found >= 0 ? found : 2);
    grid->addWidget(frameRate_, 0, 1);

    auto* quality = new QGroupBox("Quality", startUp);
    auto* qualityColumn = new QVBoxLayout(quality);
    quality_ = new QButtonGroup(this);
    Radio("Good", quality_, 0, qualityColumn, quality);
    Radio("Better", quality_, 1, qualityColumn, quality);
    Radio("Best", quality_, 2, qualityColumn, quality);
    quality_->button(video.quality == 0 || video.quality == 2 ? static_cast<int>(video.quality) : 1)
        ->setChecked(true);
    grid->addWidget(quality, 1, 0);

    auto* size = new QGroupBox("Raw Image Size", startUp);
    auto* sizeColumn = new QVBoxLayout(size);
    auto* sizes = new QButtonGroup(this);
    small_ = Radio("176 x 144 pixels", sizes, 0, sizeColumn, size);
    large_ = Radio("352 x 288 pixels", sizes, 1, sizeColumn, size);
    (video.size == 0 ? small_ : large_)->setChecked(true);
    grid->addWidget(size, 1, 1);
    layout->addWidget(startUp);

    audio_ = new QGroupBox("Audio", this);
    auto* audioColumn = new QVBoxLayout(audio_);
    startVoice_ = new QCheckBox("Start Voice Chat automatically when Video is initiated", audio_);
    audioColumn->addWidget(startVoice_);
    layout->addWidget(audio_);
    layout->addStretch();

    if (role >= 2 && role <= 4 && values.support.voiceChat) {
        voiceValue_ = VoiceValue::Support;
        startVoice_->setChecked(video.startVoiceSupport);
    } else if (((role == 0 || role == 1) && values.conference.voiceChat) || role == kPlayer) {
        voiceValue_ = VoiceValue::Conference;
        startVoice_->setChecked(video.startVoiceConference);
    } else {
        audio_->hide();
    }
}

QRadioButton* CVideoPage::QualityRadio(int quality) const {
    return static_cast<QRadioButton*>(quality_->button(quality));
}

void CVideoPage::Store() {
    VideoValues& video = values_.video;
    bool ok = false;
    const unsigned rate = frameRate_->currentText().toUInt(&ok);
    if (ok) video.frameRate = rate;
    const bool good = QualityRadio(0)->isChecked();
    const bool best = QualityRadio(2)->isChecked();
    const bool better = QualityRadio(1)->isChecked();
    video.quality = good ? 0 : best && !better ? 2 : 1;
    video.size = small_->isChecked() ? 0 : 1;
    const bool startVoice = startVoice_->isChecked();
    if (voiceValue_ == VoiceValue::Support) video.startVoiceSupport = startVoice;
    if (voiceValue_ == VoiceValue::Conference) video.startVoiceConference = startVoice;
    if (voiceValue_ != VoiceValue::None && setStartVoice_) setStartVoice_(startVoice);
}

// ---- Files ----

CFilesPage::CFilesPage(SessionValues& values, QWidget* parent)
    : CPreferencePage(parent), values_(values) {
    auto* group = new QGroupBox("Skip initial dialog box", this);
    auto* column = new QVBoxLayout(group);
    alwaysStart_ = new QCheckBox("Always start with:", group);
    column->addWidget(alwaysStart_);
    auto* start = new QButtonGroup(this);
    fileTransfer_ = Radio("File Transfer", start, 0, column, group);
    docManager_ = Radio("Document Manager", start, 1, column, group);
    (values.choices.filesStart == 1 ? docManager_ : fileTransfer_)->setChecked(true);
    alwaysStart_->setChecked(values.choices.filesSkipDialog);
    BindAlwaysStart(alwaysStart_, fileTransfer_, docManager_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
}

void CFilesPage::Store() {
    values_.choices.filesSkipDialog = alwaysStart_->isChecked();
    values_.choices.filesStart = fileTransfer_->isChecked() ? 0 : 1;
}

}  // namespace console
