#include "console/shell/selection_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/shell/feature_artwork.h"
#include "console/shell/session_values.h"

namespace console {
namespace {

// The dialogs' common frame: the picture on the left, the question and the choices on the
// right, OK and Cancel at the bottom.
QVBoxLayout* Frame(QDialog* dialog, Glyph glyph, const QString& question) {
    auto* outer = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(dialog);
    picture->setPixmap(FeaturePicture(glyph, ButtonLook::Available, false, QSize(48, 48)));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* choices = new QVBoxLayout;
    choices->addWidget(new QLabel(question, dialog));
    row->addLayout(choices, 1);
    outer->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    outer->addWidget(buttons);
    return choices;
}

}  // namespace

CFileUtilityDlg::CFileUtilityDlg(SelectionChoices& choices, QWidget* parent)
    : QDialog(parent), choices_(choices), choice_(choices.filesStart == 1 ? 1 : 0) {
    setWindowTitle("File Utility Selection");
    QVBoxLayout* column = Frame(this, Glyph::Files, "Please select file utility:");
    fileTransfer_ = new QRadioButton("File Transfer", this);
    docManager_ = new QRadioButton("Document Manager", this);
    column->addWidget(fileTransfer_);
    column->addWidget(docManager_);
    (choice_ == 1 ? docManager_ : fileTransfer_)->setChecked(true);
    connect(fileTransfer_, &QRadioButton::clicked, this, [this] {
        choice_ = 0;
        choices_.filesStart = 0;
    });
    connect(docManager_, &QRadioButton::clicked, this, [this] {
        choice_ = 1;
        choices_.filesStart = 1;
    });
}

CSharingModeDlg::CSharingModeDlg(SelectionChoices& choices, ScreenSharingValues& screen,
                                 QWidget* parent)
    : QDialog(parent),
      choices_(choices),
      screen_(screen),
      choice_(choices.sharingStart == 1 ? 1 : 0) {
    setWindowTitle("Sharing Mode Selection");
    QVBoxLayout* column = Frame(this, Glyph::Desktop, "Please select sharing mode:");
    desktop_ = new QRadioButton("Desktop Sharing", this);
    applications_ = new QRadioButton("Application Sharing", this);
    column->addWidget(desktop_);
    column->addWidget(applications_);
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel("Colors:", this));
    colours_ = new QComboBox(this);
    colours_->addItems({"256 Colors", "High Color (16 bit)", "True Color (24 bit)"});
    colourRow->addWidget(colours_, 1);
    column->addLayout(colourRow);
    (choice_ == 1 ? applications_ : desktop_)->setChecked(true);
    // A depth that names no item (32 bits, say) selects none.
    const int index = static_cast<int>(screen.bitsPerPixel / 8) - 1;
    colours_->setCurrentIndex(screen.bitsPerPixel % 8 == 0 && index >= 0 && index < 3 ? index
                                                                                        : -1);
    connect(desktop_, &QRadioButton::clicked, this, [this] {
        choice_ = 0;
        choices_.sharingStart = 0;
    });
    connect(applications_, &QRadioButton::clicked, this, [this] {
        choice_ = 1;
        choices_.sharingStart = 1;
    });
    connect(colours_, &QComboBox::currentIndexChanged, this, [this](int selected) {
        if (selected >= 0) screen_.bitsPerPixel = static_cast<std::uint32_t>(8 * (selected + 1));
    });
}

}  // namespace console
