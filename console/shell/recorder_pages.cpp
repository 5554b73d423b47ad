#include "console/shell/recorder_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/shell/qt_text.h"
#include "platform/qt/cp1252_input.h"

namespace console {
namespace {

constexpr int kPlayer = 7;
constexpr int kOemVariantFour = 4;
constexpr int kDescriptionLimit = 42;

constexpr int kSlotKeyboardChat = 1;
constexpr int kSlotVoice = 2;
constexpr int kSlotViewer = 3;
constexpr int kSlotScreenHost = 4;
constexpr int kSlotVideo = 10;

QString Trimmed(const QString& text) {
    int first = 0;
    int last = static_cast<int>(text.size());
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return text.mid(first, last - first);
}

}  // namespace

// ---- Playback ----

CPlayPropertyPage::CPlayPropertyPage(RecorderPreferences& preferences,
                                     const RecorderPageContext& context, QWidget* parent)
    : CPreferencePage(parent), preferences_(preferences), context_(context) {
    setObjectName("Playback");
    auto* frame = new QGroupBox("Playback Options", this);
    auto* column = new QVBoxLayout(frame);
    broadcast_ = new QRadioButton("Broadcast", frame);
    preview_ = new QRadioButton("Preview", frame);
    loop_ = new QCheckBox("Loop continuously", frame);
    column->addWidget(broadcast_);
    column->addWidget(preview_);
    column->addSpacing(8);
    column->addWidget(loop_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addStretch();

    if (context.startMode == kPlayer) {
        preview_->setChecked(true);
        broadcast_->setEnabled(false);
    } else {
        (preferences.share ? broadcast_ : preview_)->setChecked(true);
    }
    loop_->setChecked(preferences.loop);
}

void CPlayPropertyPage::Store() {
    preferences_.share = broadcast_->isChecked();
    preferences_.loop = loop_->isChecked();
    if (context_.choices) preferences_.StoreInto(*context_.choices);
}

// ---- Record ----

CRecPropertyPage::CRecPropertyPage(RecorderPreferences& preferences,
                                   const RecorderPageContext& context, QWidget* parent)
    : CPreferencePage(parent), preferences_(preferences), context_(context) {
    setObjectName("Record");
    const bool player = context.startMode == kPlayer;
    const bool variantFour = context.oemVariant == kOemVariantFour;

    auto* what = new QGroupBox("What to record", this);
    auto* whatGrid = new QGridLayout(what);
    sharing_ = new QCheckBox("Desktop/Application Sharing", what);
    chat_ = new QCheckBox("Keyboard Chat", what);
    video_ = new QCheckBox("Video\n(Includes audio when enabled)", what);
    voice_ = new QCheckBox("Voice Chat", what);
    whatGrid->addWidget(sharing_, 0, 0);
    whatGrid->addWidget(chat_, 0, 1);
    whatGrid->addWidget(video_, 1, 0);
    whatGrid->addWidget(voice_, 1, 1);

    saveFrame_ = new QGroupBox("Save recording to", this);
    auto* saveGrid = new QGridLayout(saveFrame_);
    auto* where = new QButtonGroup(this);
    auto* how = new QButtonGroup(this);
    myPc_ = new QRadioButton("My PC", saveFrame_);
    save_ = new QRadioButton("Save", saveFrame_);
    append_ = new QRadioButton("Append", saveFrame_);
    server_ = new QRadioButton("Roraruzodaduz Server", saveFrame_);
    limit_ = new QCheckBox("Limit Access", saveFrame_);
    accessText_ = new QLabel(
        "Enter the E-mail addresses of users authorized to view this recording. Use semicolon "
        "to separate addresses.",
        saveFrame_);
    accessText_->setWordWrap(true);
    list_ = new platform::qt::Cp1252TextEdit(saveFrame_);
    list_->setObjectName("1066");
    list_->setFixedHeight(60);
    where->addButton(myPc_);
    where->addButton(server_);
    how->addButton(save_);
    how->addButton(append_);
    saveGrid->addWidget(myPc_, 0, 0);
    saveGrid->addWidget(save_, 0, 1);
    saveGrid->addWidget(append_, 0, 2);
    saveGrid->addWidget(server_, 1, 0);
    saveGrid->addWidget(limit_, 1, 1, 1, 2);
    saveGrid->addWidget(accessText_, 2, 0, 1, 3);
    saveGrid->addWidget(list_, 3, 0, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addWidget(saveFrame_);
    layout->addStretch();

    // The boxes from the record set.
    sharing_->setChecked(preferences.recordSet[kSlotViewer]);
    chat_->setChecked(preferences.recordSet[kSlotKeyboardChat]);
    video_->setChecked(preferences.recordSet[kSlotVideo]);
    voice_->setChecked(preferences.recordSet[kSlotVoice]);
    (preferences.localFile ? myPc_ : server_)->setChecked(true);
    (preferences.append ? append_ : save_)->setChecked(true);
    limit_->setChecked(preferences.limitAccess);
    list_->setPlainText(FromCp1252(preferences.accessList));

    // The variants of the boxes.
    if (variantFour && !player) {
        video_->setText("Video");
        if (context.noAudio) {
            voice_->hide();
        } else {
            voice_->setText("Audio Bridge");
        }
    } else if (!context.voiceChat) {
        video_->setText("Video");
        voice_->hide();
    }
    if (!context.screenSharing) sharing_->setEnabled(false);
    if (!context.keyboardChat) chat_->setEnabled(false);
    if (!context.video) video_->setEnabled(false);
    if (player) {
        myPc_->setChecked(true);
        server_->setEnabled(false);
    }
    // Recordings of the OEM variant 4 and of the player name no viewers.
    if (variantFour || player) {
        limit_->hide();
        accessText_->hide();
        list_->hide();
    }

    connect(myPc_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    connect(limit_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    UpdateEnabled();
}

void CRecPropertyPage::UpdateEnabled() {
    const bool local = myPc_->isChecked();
    save_->setEnabled(local);
    append_->setEnabled(local);
    limit_->setEnabled(!local);
    const bool listOn = !local && limit_->isChecked();
    list_->setEnabled(listOn);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, listOn ? QColor(Qt::white) : palette.color(QPalette::Button));
    list_->setPalette(palette);
}

void CRecPropertyPage::Store() {
    preferences_.localFile = myPc_->isChecked();
    preferences_.append = append_->isChecked();
    preferences_.recordSet[kSlotViewer] = sharing_->isChecked();
    preferences_.recordSet[kSlotScreenHost] = sharing_->isChecked();
    preferences_.recordSet[kSlotKeyboardChat] = chat_->isChecked();
    preferences_.recordSet[kSlotVideo] = video_->isChecked();
    preferences_.recordSet[kSlotVoice] = voice_->isChecked();
    preferences_.limitAccess = limit_->isChecked();
    // The recording request gives an empty list with Limit Access and none without it.
    preferences_.accessList = ToCp1252(Trimmed(list_->toPlainText()));
    if (context_.choices) preferences_.StoreInto(*context_.choices);
}

// ---- The recorder's sheet ----

CRecorderPropertySheet::CRecorderPropertySheet(RecorderPreferences& preferences,
                                               const RecorderPageContext& context,
                                               QWidget* parent)
    : QDialog(parent) {
    setObjectName("RecorderPreferences");
    setWindowTitle("Preferences");
    tabs_ = new QTabWidget(this);
    play_ = new CPlayPropertyPage(preferences, context);
    rec_ = new CRecPropertyPage(preferences, context);
    tabs_->addTab(play_, "Playback");
    tabs_->addTab(rec_, "Record");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

void CRecorderPropertySheet::accept() {
    play_->Store();
    rec_->Store();
    QDialog::accept();
}

// ---- Recording Description ----

CRecordingDescriptionDlg::CRecordingDescriptionDlg(const QString& initial, QWidget* parent)
    : QDialog(parent) {
    setObjectName("RecordingDescription");
    setWindowTitle("Recording Description");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("This recording will be saved on the Roraruzodaduz Server.", this));
    layout->addWidget(new QLabel("Please enter a description for the recording:", this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("1073");
    edit_->setMaxLength(kDescriptionLimit);
    platform::qt::InstallCp1252Check(edit_);
    edit_->setText(initial.left(kDescriptionLimit));
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void CRecordingDescriptionDlg::accept() {
    if (edit_->text().isEmpty()) return;
    description_ = edit_->text();
    QDialog::accept();
}

}  // namespace console
