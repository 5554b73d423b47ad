#include "plugins/media/videoconf/camera_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/codepage.h"

namespace videoconf {

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Device names come from the driver: shown as text.
QString DeviceText(const std::string& name) { return QString::fromStdString(platform::Cp1252ToUtf8(name)); }

}  // namespace

VideoFormatDialog::VideoFormatDialog(const FormatChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
    setObjectName(QStringLiteral("videoFormatDialog"));
    setWindowTitle(QStringLiteral("Video Format"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel format and frame size:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("formatList"));
    for (std::size_t i = 0; i < choice_.formats.size(); ++i) {
        const CameraFormat& f = choice_.formats[i];
        list_->addItem(QStringLiteral("%1  %2 x %3")
                           .arg(QString::fromLatin1(video::PixelFormatName(f.format)))
                           .arg(f.width)
                           .arg(f.height));
        if (choice_.current && f.format == choice_.current->format &&
            f.width == choice_.current->width && f.height == choice_.current->height)
            list_->setCurrentRow(static_cast<int>(i));
    }
    layout->addWidget(list_);
    layout->addWidget(OkCancel(this));
    resize(320, 280);
}

std::optional<CameraFormat> VideoFormatDialog::Chosen() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(choice_.formats.size())) return std::nullopt;
    return choice_.formats[static_cast<std::size_t>(row)];
}

VideoSourceDialog::VideoSourceDialog(const SourceChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
    setObjectName(QStringLiteral("videoSourceDialog"));
    setWindowTitle(QStringLiteral("Video Source"));
    auto* form = new QFormLayout(this);
    cameras_ = new QComboBox(this);
    cameras_->setObjectName(QStringLiteral("cameraList"));
    for (const std::string& name : choice_.cameras) cameras_->addItem(DeviceText(name));
    if (choice_.camera >= 0 && choice_.camera < cameras_->count()) cameras_->setCurrentIndex(choice_.camera);
    inputs_ = new QComboBox(this);
    inputs_->setObjectName(QStringLiteral("inputList"));
    for (const std::string& name : choice_.inputs) inputs_->addItem(DeviceText(name));
    // The inputs listed are the connected camera's; another camera starts at its first.
    connect(cameras_, &QComboBox::currentIndexChanged, this,
            [this](int index) { inputs_->setEnabled(index == choice_.camera); });
    form->addRow(QStringLiteral("Camera:"), cameras_);
    form->addRow(QStringLiteral("Input:"), inputs_);
    form->addRow(OkCancel(this));
    resize(360, 140);
}

SourceAnswer VideoSourceDialog::Chosen() const {
    SourceAnswer answer;
    answer.camera = cameras_->currentIndex();
    answer.input = answer.camera == choice_.camera ? std::max(0, inputs_->currentIndex()) : 0;
    return answer;
}

}  // namespace videoconf
