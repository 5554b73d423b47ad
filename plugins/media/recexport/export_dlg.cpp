/*
 * Lets the user choose the file, compressor, frame rate, content and chat font of an AVI export,
 * then shows the render's progress, preview and outcome. The dialog lives on the GUI thread and
 * reads or changes the controller's composer only under the controller's lock, copying what it
 * needs before touching widgets. Begin asks for a file first, and the scan's findings fill the
 * controls only once a name is there. The view at the end lets another thread drive the dialog by
 * posting tasks to the GUI executor, through a link that outlives both the view and the dialog.
 * Once detached_ is set, the dialog's handlers stop acting and make no further calls to the
 * controller.
 */
#include "plugins/media/recexport/export_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/qt/gui_executor.h"
#include "platform/time_text.h"

namespace recexport {
namespace {

// Slider position at the start on its 0 to 10 scale; OnExport multiplies the position by 1000, so
// 7 is sent as 7000.
constexpr int kQualityStart = 7;

QString SizeText(int w, int h) { return QStringLiteral("%1x%2").arg(w).arg(h); }

// Gives the widget an object name built from its number, so 1000 becomes "id1000", and returns it
// with its own type so that creation and naming fit in one expression.
template <typename W>
W* Named(W* widget, int id) {
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    return widget;
}

// QDialog makes its push buttons auto-default, which lets Enter press one of them. Both flags are
// cleared so that Enter typed in a field cannot start or cancel an export.
QPushButton* Button(const QString& text, int id) {
    auto* b = Named(new QPushButton(text), id);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

// ---- CExportPreviewWnd ----

CExportPreviewWnd::CExportPreviewWnd(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Recexport Preview"));
    setMinimumSize(200, 150);
}

// Returns the largest rectangle of proportions a:b that fits in w by h, centred along the axis
// with room to spare. A 400x240 area and a 320x240 picture compare 1.67 with 1.33, so the height
// is kept, the width becomes 320 and x is 40. A 320x300 area takes the other branch: full width,
// height 240 and y 30. Any size of zero or less gives an empty rectangle, which also keeps the
// divisions valid.
QRect CExportPreviewWnd::Fit(int w, int h, int a, int b) {
    if (a <= 0 || b <= 0 || w <= 0 || h <= 0) return {};
    if (static_cast<double>(w) / h > static_cast<double>(a) / b) {
        const int width = static_cast<int>(a * (static_cast<double>(h) / b));
        return {(w - width) / 2, 0, width, h};
    }
    const int height = static_cast<int>(b * (static_cast<double>(w) / a));
    return {0, (h - height) / 2, w, height};
}

void CExportPreviewWnd::SetCanvasSize(int width, int height) {
    canvasWidth_ = width;
    canvasHeight_ = height;
    update();
}

void CExportPreviewWnd::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void CExportPreviewWnd::SetShowing(bool showing) {
    showing_ = showing;
    update();
}

void CExportPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect fitted = Fitted();
    // An empty fit means there is no usable size yet, so not even the frame is drawn.
    if (!showing_ || fitted.isEmpty()) return;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its nominal size, so it is
    // shrunk by one to keep the right and bottom edges inside the fitted area.
    painter.drawRect(fitted.adjusted(0, 0, -1, -1));
    // The picture is stretched into the area inside the frame, so it never paints over the border.
    const QRect inner = fitted.adjusted(1, 1, -1, -1);
    if (!picture_.isNull() && !inner.isEmpty()) painter.drawImage(inner, picture_);
}

// ---- CExportDlg ----

CExportDlg::CExportDlg(std::shared_ptr<CRecexportCtrl> ctrl) : ctrl_(std::move(ctrl)) {
    setWindowTitle(QStringLiteral("Export to AVI"));
    setObjectName(QStringLiteral("id101"));
    auto* top = new QVBoxLayout(this);

    auto* fileGroup = new QGroupBox(QStringLiteral("File Name"));
    auto* fileRow = new QHBoxLayout(fileGroup);
    fileName_ = Named(new QLineEdit, 1000);
    browse_ = Button(QStringLiteral("Browse"), 1005);
    fileRow->addWidget(fileName_, 1);
    fileRow->addWidget(browse_);
    top->addWidget(fileGroup);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* codecGroup = new QGroupBox(QStringLiteral("Video Compression"));
    auto* codecGrid = new QGridLayout(codecGroup);
    codecList_ = Named(new QComboBox, 1002);
    codecList_->setMinimumContentsLength(24);
    configure_ = Button(QStringLiteral("Configure"), 1003);
    quality_ = Named(new QSlider(Qt::Horizontal), 1022);
    quality_->setRange(0, 10);
    quality_->setValue(kQualityStart);
    quality_->setTickPosition(QSlider::TicksBelow);
    codecGrid->addWidget(codecList_, 0, 0, 1, 3);
    codecGrid->addWidget(configure_, 0, 3);
    codecGrid->addWidget(new QLabel(QStringLiteral("Quality:")), 1, 0);
    codecGrid->addWidget(new QLabel(QStringLiteral("Low")), 1, 1);
    codecGrid->addWidget(quality_, 1, 2);
    codecGrid->addWidget(new QLabel(QStringLiteral("High")), 1, 3);
    left->addWidget(codecGroup);

    auto* propGroup = new QGroupBox(QStringLiteral("AVI File Properties"));
    auto* propGrid = new QGridLayout(propGroup);
    imageSize_ = Named(new QLabel, 1016);
    frameRate_ = Named(new QLineEdit, 1010);
    // The validator limits typing but still lets the field be empty; OnExport reads an empty field
    // as 0.
    frameRate_->setValidator(new QIntValidator(0, 1000, frameRate_));
    frameRate_->setMaximumWidth(60);
    duration_ = Named(new QLabel, 1015);
    keyFrames_ = Named(new QLineEdit, 1014);
    keyFrames_->setValidator(new QIntValidator(0, 1000000, keyFrames_));
    keyFrames_->setMaximumWidth(60);
    propGrid->addWidget(new QLabel(QStringLiteral("Image Size:")), 0, 0);
    propGrid->addWidget(imageSize_, 0, 1);
    propGrid->addWidget(frameRate_, 0, 2);
    propGrid->addWidget(new QLabel(QStringLiteral("frames/second")), 0, 3);
    propGrid->addWidget(new QLabel(QStringLiteral("Duration:")), 1, 0);
    propGrid->addWidget(duration_, 1, 1);
    propGrid->addWidget(new QLabel(QStringLiteral("Key frame every")), 2, 0);
    propGrid->addWidget(keyFrames_, 2, 2);
    propGrid->addWidget(new QLabel(QStringLiteral("frames")), 2, 3);
    left->addWidget(propGroup);

    auto* contentGroup = new QGroupBox(QStringLiteral("Content"));
    auto* contentGrid = new QGridLayout(contentGroup);
    screen_ = Named(new QCheckBox(QStringLiteral("Screen Sharing")), 1006);
    screenSize_ = Named(new QLabel, 1011);
    audio_ = Named(new QCheckBox(QStringLiteral("Audio")), 1007);
    video_ = Named(new QCheckBox(QStringLiteral("Video")), 1008);
    videoSize_ = Named(new QLabel, 1012);
    overlap_ = Named(new QCheckBox(QStringLiteral("Overlap Screen Sharing")), 1013);
    chat_ = Named(new QCheckBox(QStringLiteral("Keyboard Chat Text")), 1009);
    font_ = Button(QStringLiteral("Font"), 1025);
    // Content controls start disabled, and Initialise enables the ones the scan found in the
    // recording.
    for (QWidget* w : {static_cast<QWidget*>(screen_), static_cast<QWidget*>(audio_),
                       static_cast<QWidget*>(video_), static_cast<QWidget*>(overlap_),
                       static_cast<QWidget*>(chat_), static_cast<QWidget*>(font_)})
        w->setEnabled(false);
    contentGrid->addWidget(screen_, 0, 0);
    contentGrid->addWidget(screenSize_, 0, 1);
    contentGrid->addWidget(audio_, 1, 0);
    contentGrid->addWidget(video_, 2, 0);
    contentGrid->addWidget(videoSize_, 2, 1);
    contentGrid->addWidget(overlap_, 3, 0, 1, 2);
    contentGrid->addWidget(chat_, 4, 0);
    contentGrid->addWidget(font_, 4, 1);
    left->addWidget(contentGroup);
    middle->addLayout(left);

    auto* layoutGroup = Named(new QGroupBox(QStringLiteral("Layout")), 1017);
    auto* layoutBox = new QVBoxLayout(layoutGroup);
    layoutBox->setContentsMargins(10, 20, 10, 25);
    preview_ = new CExportPreviewWnd(layoutGroup);
    preview_->setMinimumSize(320, 240);
    layoutBox->addWidget(preview_, 1);
    middle->addWidget(layoutGroup, 1);
    top->addLayout(middle);

    auto* bottom = new QHBoxLayout;
    position_ = Named(new QLabel(QStringLiteral("00:00")), 1019);
    slash_ = Named(new QLabel(QStringLiteral("/")), 1020);
    total_ = Named(new QLabel(QStringLiteral("00:00")), 1021);
    progress_ = Named(new QProgressBar, 1024);
    // The progress row stays hidden until OnExport has started a render.
    for (QWidget* w : {static_cast<QWidget*>(position_), static_cast<QWidget*>(slash_),
                       static_cast<QWidget*>(total_), static_cast<QWidget*>(progress_)})
        w->hide();
    export_ = Button(QStringLiteral("Export"), 1018);
    done_ = Button(QStringLiteral("Done"), 1023);
    // Done takes the place of Export and Cancel in RenderFinished.
    done_->hide();
    cancel_ = Button(QStringLiteral("Cancel"), 2);
    bottom->addWidget(position_);
    bottom->addWidget(slash_);
    bottom->addWidget(total_);
    bottom->addWidget(progress_, 1);
    bottom->addStretch();
    bottom->addWidget(export_);
    bottom->addWidget(done_);
    bottom->addWidget(cancel_);
    top->addLayout(bottom);

    connect(browse_, &QPushButton::clicked, this, [this] { ChooseFile(false); });
    connect(configure_, &QPushButton::clicked, this, [this] { Configure(); });
    // A change of compressor needs a new layout because LayOutAgain picks the rounding by handler.
    // FillCodecList blocks this signal while it rebuilds the list and sets the Configure button
    // itself.
    connect(codecList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (detached_) return;
        configure_->setEnabled(index >= 0 && index < static_cast<int>(codecs_.size()) &&
                               codecs_[static_cast<std::size_t>(index)].configurable);
        LayOutAgain();
    });
    // The clicked signal comes from the user's action and not from setChecked, so Initialise and
    // ContentChanged can set boxes without running this handler again.
    for (QCheckBox* box : {screen_, audio_, video_, overlap_, chat_})
        connect(box, &QCheckBox::clicked, this, [this, box] { ContentChanged(box); });
    connect(font_, &QPushButton::clicked, this, [this] { ChooseFont(); });
    connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(done_, &QPushButton::clicked, this, [this] { OnDone(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CExportDlg::~CExportDlg() = default;

// After this call the handlers return early, so events still arriving while the dialog is being
// torn down do not reach the controller.
void CExportDlg::Detach() { detached_ = true; }

// The dialog is shown with its content controls still disabled; Initialise runs from the file
// dialog's finished handler.
void CExportDlg::Begin() {
    show();
    ChooseFile(true);
}

// Opens the file dialog without blocking, so the result arrives in the finished handler after this
// method has returned. With atStart set, that handler either goes on to Initialise or, when there
// is still no name, cancels the whole export.
void CExportDlg::ChooseFile(bool atStart) {
    auto* dialog = new QFileDialog(this, QStringLiteral("Save As"));
    dialog->setObjectName(QStringLiteral("saveAs"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("avi files (*.avi)"));
    dialog->setDefaultSuffix(QStringLiteral("AVI"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::finished, this, [this, dialog, atStart](int result) {
        if (detached_) return;
        // When the file dialog is dismissed the name field keeps its text, so a cancelled Browse
        // changes nothing.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            fileName_->setText(dialog->selectedFiles().first());
        if (!atStart) return;
        if (fileName_->text().isEmpty()) {
            OnCancel();
            return;
        }
        Initialise();
    });
    dialog->open();
}

Selection CExportDlg::Selected() const {
    Selection s;
    s.screen = screen_->isChecked();
    s.video = video_->isChecked();
    s.audio = audio_->isChecked();
    s.chat = chat_->isChecked();
    s.overlap = overlap_->isChecked();
    return s;
}

// Carries the scan's result into the controls, with everything found selected at first. setChecked
// does not emit clicked, so the duration, compressor list and layout are brought up to date by
// hand at the end. The list is filled before LayOutAgain, which reads the current handler from it.
void CExportDlg::Initialise() {
    ContentSummary summary;
    int interval = 0;
    int areaW = 0;
    int areaH = 0;
    {
        // The lock covers just the copying; the widgets are filled from the copies afterwards.
        std::lock_guard lock(ctrl_->Lock());
        summary = ctrl_->Composer().Summary();
        areaW = ctrl_->Composer().VideoAreaWidth();
        areaH = ctrl_->Composer().VideoAreaHeight();
        interval = ctrl_->DefaultFrameInterval();
    }
    QFont sizeFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (summary.screen) {
        screen_->setEnabled(true);
        screen_->setChecked(true);
        screenSize_->setText(SizeText(summary.largestWidth, summary.largestHeight));
        screenSize_->setFont(sizeFont);
    }
    if (summary.video) {
        video_->setEnabled(true);
        video_->setChecked(true);
        videoSize_->setText(SizeText(areaW, areaH));
        videoSize_->setFont(sizeFont);
        // Overlapping needs both pictures, the same rule ContentChanged applies to later clicks.
        overlap_->setEnabled(summary.screen);
    }
    if (summary.audio) {
        audio_->setEnabled(true);
        audio_->setChecked(true);
    }
    if (summary.chat) {
        chat_->setEnabled(true);
        chat_->setChecked(true);
        font_->setEnabled(true);
    }
    // The field shows whole frames per second: an interval of 200 ms gives 5. The check keeps an
    // interval of 0 from dividing by zero.
    frameRate_->setText(QString::number(interval > 0 ? 1000 / interval : 0));
    keyFrames_->setText(QString::number(500));
    FillCodecList();
    ShowDuration();
    LayOutAgain();
}

// Rebuilds the compressor list for the present canvas size while keeping the user's choice and the
// options set for each entry. Row i of the combo box must match codecs_[i], since the other
// methods use the row as an index into the vector. The choice is remembered by handler because the
// row of a compressor can differ in the new list.
void CExportDlg::FillCodecList() {
    const QString remembered = codecList_->currentIndex() >= 0 && codecList_->currentIndex() < static_cast<int>(codecs_.size())
                                   ? QString::fromStdString(codecs_[static_cast<std::size_t>(codecList_->currentIndex())].handler)
                                   : QString();
    // The old entries are moved out only after the remembered handler has been read from them.
    // They serve as the source of the saved options below, matched by handler.
    std::vector<CodecEntry> saved = std::move(codecs_);
    int w = 0;
    int h = 0;
    {
        std::lock_guard lock(ctrl_->Lock());
        // This lays out without rounding, and the composer keeps that layout. Callers therefore
        // run LayOutAgain afterwards to restore the layout that suits the selected compressor.
        const auto& layout = ctrl_->Composer().LayOut(Selected(), false);
        // With no picture selected the compressors are asked about a size of 0 by 0.
        if (Selected().AnyPicture()) {
            w = layout.width;
            h = layout.height;
        }
    }
    codecs_ = ListCompressors(w, h);
    // Saved options stay with their entry.
    for (auto& entry : codecs_)
        for (const auto& old : saved)
            if (old.handler == entry.handler) entry.state = old.state;
    // Clearing and refilling the box would emit currentIndexChanged and run a layout against a
    // half-built list.
    const QSignalBlocker block(codecList_);
    codecList_->clear();
    int select = -1;
    for (std::size_t i = 0; i < codecs_.size(); ++i) {
        codecList_->addItem(QString::fromStdString(codecs_[i].description), QString::fromStdString(codecs_[i].handler));
        if (QString::fromStdString(codecs_[i].handler) == remembered) select = static_cast<int>(i);
    }
    // Order of preference: the remembered handler, then MSVC, then the first row. findData
    // searches the handlers stored as item data and returns -1 when there is no match; with an
    // empty list the index stays -1 and nothing is selected.
    if (select < 0) select = codecList_->findData(QStringLiteral("MSVC"));
    if (select < 0 && !codecs_.empty()) select = 0;
    codecList_->setCurrentIndex(select);
    configure_->setEnabled(select >= 0 && codecs_[static_cast<std::size_t>(select)].configurable);
}

// The length depends on which kinds of content are ticked, so this runs again whenever a box is
// clicked.
void CExportDlg::ShowDuration() {
    std::uint64_t ms = 0;
    {
        std::lock_guard lock(ctrl_->Lock());
        ms = ctrl_->Composer().Duration(Selected());
    }
    duration_->setText(QString::fromStdString(platform::ElapsedTimeText(ms)));
}

// Lays out the canvas for the current boxes and compressor, then refreshes the size text and the
// preview. It does nothing during a render, because the render draws on the same canvas and layout
// that LayOut would change.
void CExportDlg::LayOutAgain() {
    if (detached_ || ctrl_->Rendering()) return;
    const std::string handler = codecList_->currentData().toString().toStdString();
    QImage picture;
    int w = 0;
    int h = 0;
    {
        std::lock_guard lock(ctrl_->Lock());
        // MP42 and MPG4 ask the composer for the layout with roundToFour set; other handlers take
        // the plain one.
        const auto& layout = ctrl_->Composer().LayOut(Selected(), handler == "MP42" || handler == "MPG4");
        w = layout.width;
        h = layout.height;
        const QImage& canvas = ctrl_->Composer().Canvas();
        // The picture is reduced while the lock is held, since the canvas belongs to the composer.
        // Proportions are kept, so a 1280x720 canvas becomes 320x180.
        if (!canvas.isNull()) picture = canvas.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    imageSize_->setText(SizeText(w, h));
    preview_->SetCanvasSize(w, h);
    preview_->SetPicture(picture);
    // An export of sound alone has no picture, so the preview is left blank.
    preview_->SetShowing(Selected().AnyPicture());
}

void CExportDlg::ContentChanged(QObject* box) {
    if (detached_) return;
    // Overlap is possible only with screen and video both ticked. Losing either one also clears
    // the box, so that Selected does not report an overlap from a disabled control.
    if (box == screen_ || box == video_) {
        const bool both = screen_->isChecked() && video_->isChecked();
        overlap_->setEnabled(both);
        if (!both) overlap_->setChecked(false);
    }
    ShowDuration();
    LayOutAgain();
    // The new canvas size may change which compressors are offered, and filling the list leaves
    // the composer with an unrounded layout. The second LayOutAgain puts back the layout for the
    // compressor now selected.
    FillCodecList();
    LayOutAgain();
}

// Shows the encoder's options in a table and stores the edited values as text in the entry's
// state. The text has the form name=value with colons between pairs, for example "a=1:b=2", and
// holds only values that differ from the defaults.
void CExportDlg::Configure() {
    const int index = codecList_->currentIndex();
    if (detached_ || index < 0 || index >= static_cast<int>(codecs_.size())) return;
    // The handler, not the row, is carried into the accept step, so the options reach the right
    // entry even if the rows have been rebuilt.
    const std::string handler = codecs_[static_cast<std::size_t>(index)].handler;
    const auto options = EncoderOptions(handler);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("codecOptions"));
    dialog->setWindowTitle(QString::fromStdString(codecs_[static_cast<std::size_t>(index)].description));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(static_cast<int>(options.size()), 3, dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("Option"), QStringLiteral("Description"), QStringLiteral("Value")});
    // Saved values first, else the encoder's defaults.
    std::map<std::string, std::string> saved;
    const std::string state = codecs_[static_cast<std::size_t>(index)].state;
    for (const QString& pair : QString::fromStdString(state).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const auto eq = pair.indexOf(QLatin1Char('='));
        // Splits at the first equals sign. A piece without one, or with nothing before it, is
        // ignored.
        if (eq > 0) saved[pair.left(eq).toStdString()] = pair.mid(eq + 1).toStdString();
    }
    for (std::size_t r = 0; r < options.size(); ++r) {
        auto* name = new QTableWidgetItem(QString::fromStdString(options[r].name));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        auto* help = new QTableWidgetItem(QString::fromStdString(options[r].help));
        help->setFlags(help->flags() & ~Qt::ItemIsEditable);
        const auto it = saved.find(options[r].name);
        auto* value = new QTableWidgetItem(QString::fromStdString(it != saved.end() ? it->second : options[r].value));
        // The encoder's default travels with the cell so that the accept step can compare against
        // it, even when the cell shows a saved value.
        value->setData(Qt::UserRole, QString::fromStdString(options[r].value));
        table->setItem(static_cast<int>(r), 0, name);
        table->setItem(static_cast<int>(r), 1, help);
        table->setItem(static_cast<int>(r), 2, value);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->resize(640, 400);
    connect(dialog, &QDialog::accepted, this, [this, table, handler] {
        if (detached_) return;
        std::string text;
        for (int r = 0; r < table->rowCount(); ++r) {
            const QString value = table->item(r, 2)->text();
            // A value equal to the default is left out, so typing the default back in removes an
            // earlier override.
            if (value == table->item(r, 2)->data(Qt::UserRole).toString()) continue;
            // Separators inside a value would change the option text's meaning.
            if (value.contains(QLatin1Char(':')) || value.contains(QLatin1Char('='))) continue;
            if (!text.empty()) text += ':';
            text += table->item(r, 0)->text().toStdString() + "=" + value.toStdString();
        }
        // The state is replaced as a whole; if every value is back at its default, the text is
        // empty and the old options are gone.
        for (auto& entry : codecs_)
            if (entry.handler == handler) entry.state = text;
    });
    dialog->open();
}

void CExportDlg::ChooseFont() {
    if (detached_) return;
    QFont current;
    {
        std::lock_guard lock(ctrl_->Lock());
        // The font is copied under the lock, and the dialog is built after the lock is released.
        current = ctrl_->Composer().Band().Font();
    }
    auto* dialog = new QFontDialog(current, this);
    dialog->setObjectName(QStringLiteral("chatFont"));
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    dialog->setOption(QFontDialog::ScalableFonts);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // fontSelected arrives only when the user accepts a font. The composer takes it under the
    // lock, which must be released before LayOutAgain takes it again.
    connect(dialog, &QFontDialog::fontSelected, this, [this](const QFont& font) {
        if (detached_) return;
        {
            std::lock_guard lock(ctrl_->Lock());
            ctrl_->Composer().SetChatFont(font);
        }
        LayOutAgain();
    });
    dialog->open();
}

// Opens a warning without blocking and, if a field is given, returns the focus to it when the box
// closes. The QPointer becomes null if the field is destroyed first, so the handler never uses a
// dead widget.
void CExportDlg::Warn(const QString& text, QWidget* focus) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (focus != nullptr) {
        QPointer<QWidget> target(focus);
        connect(box, &QMessageBox::finished, this, [target] {
            if (target) target->setFocus();
        });
        focus->setFocus();
    }
    box->open();
}

// Gathers the settings and asks the controller to start. The controls are locked only after it
// answers kStarted, so a refusal leaves everything editable for another try.
void CExportDlg::OnExport() {
    if (detached_ || ctrl_->Rendering()) return;
    ExportSettings s;
    s.path = fileName_->text().toStdString();
    s.selection = Selected();
    const int rate = frameRate_->text().toInt();
    // Whole milliseconds per frame: a rate of 25 gives 40 and a rate of 30 gives 33. An empty
    // field or a zero becomes 0 without a division.
    s.frameIntervalMs = rate >= 1 ? 1000 / rate : 0;
    s.keyFrameInterval = keyFrames_->text().toInt();
    const int index = codecList_->currentIndex();
    if (index >= 0 && index < static_cast<int>(codecs_.size())) {
        s.handler = codecs_[static_cast<std::size_t>(index)].handler;
        s.codecState = codecs_[static_cast<std::size_t>(index)].state;
    }
    s.quality = quality_->value() * 1000;
    const ExportResult result = ctrl_->Export(s);
    // A stopped controller is not reported to the user, unlike the other refusals.
    if (result == ExportResult::kStopped) return;
    if (result != ExportResult::kStarted) {
        // The two numeric settings point the user to the field concerned; the remaining results
        // have no field to focus.
        QWidget* focus = result == ExportResult::kNoFrameRate         ? frameRate_
                         : result == ExportResult::kNoKeyFrameInterval ? keyFrames_
                                                                       : nullptr;
        Warn(QString::fromUtf8(ExportResultText(result)), focus);
        return;
    }
    total_->setText(QString::fromStdString(platform::ElapsedTimeText(ctrl_->ExportDuration())));
    position_->setText(QStringLiteral("00:00"));
    for (QWidget* w : {static_cast<QWidget*>(position_), static_cast<QWidget*>(slash_),
                       static_cast<QWidget*>(total_)})
        w->show();
    // The render works from the settings already passed, so the inputs are disabled for its whole
    // length. Cancel is left out of the list and stays usable.
    for (QWidget* w : {static_cast<QWidget*>(browse_), static_cast<QWidget*>(codecList_),
                       static_cast<QWidget*>(configure_), static_cast<QWidget*>(frameRate_),
                       static_cast<QWidget*>(keyFrames_), static_cast<QWidget*>(quality_),
                       static_cast<QWidget*>(screen_), static_cast<QWidget*>(video_),
                       static_cast<QWidget*>(audio_), static_cast<QWidget*>(overlap_),
                       static_cast<QWidget*>(chat_), static_cast<QWidget*>(font_),
                       static_cast<QWidget*>(export_), static_cast<QWidget*>(fileName_)})
        w->setEnabled(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->show();
}

void CExportDlg::ShowProgress(std::uint64_t positionMs, int percent) {
    if (detached_) return;
    position_->setText(QString::fromStdString(platform::ElapsedTimeText(positionMs)));
    // A negative percent means the time is updated and the bar stays where it is.
    if (percent >= 0) progress_->setValue(percent);
}

void CExportDlg::ShowPreview(QImage copy) {
    if (detached_) return;
    preview_->SetPicture(std::move(copy));
}

void CExportDlg::RenderFinished() {
    if (detached_) return;
    // From here on, closing the window or pressing Escape counts as Done instead of Cancel.
    finished_ = true;
    progress_->setValue(100);
    export_->hide();
    cancel_->hide();
    done_->show();
}

// The controller hears about the failure through FailureShown only after the user has closed the
// message. The flag is checked again at that point because the dialog may have been detached while
// the message was open.
void CExportDlg::WriteFailed() {
    if (detached_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export"),
                                QStringLiteral("Failed to write the AVI file."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] {
        if (detached_) return;
        detached_ = true;
        ctrl_->FailureShown();
        hide();
    });
    box->open();
}

// The flag is set before the controller is called, so a close or a second click that follows does
// nothing. Cancel, Done and the failure path all test and set it, so at most one of them reaches
// the controller. The dialog is only hidden here; the view's Close deletes it.
void CExportDlg::OnCancel() {
    if (detached_) return;
    detached_ = true;
    ctrl_->Cancel();
    hide();
}

void CExportDlg::OnDone() {
    if (detached_) return;
    detached_ = true;
    ctrl_->Done();
    hide();
}

void CExportDlg::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Closing the window has to give the controller an answer too. OnDone and OnCancel set detached_,
// so a later close passes straight through.
void CExportDlg::closeEvent(QCloseEvent* event) {
    if (!detached_) {
        if (finished_) OnDone();
        else OnCancel();
    }
    event->accept();
}

// Escape arrives here through QDialog and gets the same treatment as closing the window.
void CExportDlg::reject() {
    if (!detached_) {
        if (finished_) OnDone();
        else OnCancel();
    }
    QDialog::reject();
}

// ---- the view ----

namespace {

// Limit that Close passes to RunOnGuiThread, in milliseconds.
constexpr unsigned kCloseWaitMs = 10000;

// Shared by the view and its posted tasks, so a task that runs after the view is gone still has a
// valid link to look at. The pointer turns null when the dialog is deleted, and the task then does
// nothing.
struct DialogLink {
    QPointer<CExportDlg> dialog;  // GUI thread only
};

// Carries calls from the exporting thread to the dialog. It never touches the dialog directly:
// each call becomes a task for the GUI thread.
class QtExportView final : public ExportView {
  public:
    explicit QtExportView(std::shared_ptr<platform::WindowExecutor> executor)
        : executor_(std::move(executor)) {}

    // Posts the creation of the dialog and waits until it is shown, stop is set or the bound runs
    // out; only the first, event index 0, returns true. The task shares ownership of the event, so
    // it can still set it after this call has timed out.
    bool Open(std::shared_ptr<CRecexportCtrl> ctrl, platform::Event& stop, std::uint32_t boundMs) override {
        auto created = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
        auto link = link_;
        platform::ExecutorTask task;
        task.run = [link, ctrl, created] {
            // If the controller stopped before the task ran, no dialog is made and created stays
            // unset, so Open does not return true.
            if (ctrl->Stopped()) return;
            link->dialog = new CExportDlg(ctrl);
            // Hiding or closing must not destroy the dialog, because its deletion belongs to
            // Close.
            link->dialog->setAttribute(Qt::WA_DeleteOnClose, false);
            link->dialog->Begin();
            created->Set();
        };
        if (!executor_->PostTask(std::move(task))) return false;
        platform::Event* events[] = {created.get(), &stop};
        return platform::WaitForAny(events, boundMs) == 0;
    }
    void ShowProgress(std::uint64_t positionMs, int percent) override {
        Post([positionMs, percent](CExportDlg& d) { d.ShowProgress(positionMs, percent); });
    }
    void ShowPreview(QImage copy) override {
        // The task runs once, so the image can be moved through to the dialog; mutable is needed
        // to move out of the capture.
        Post([copy = std::move(copy)](CExportDlg& d) mutable { d.ShowPreview(std::move(copy)); });
    }
    void RenderFinished() override {
        Post([](CExportDlg& d) { d.RenderFinished(); });
    }
    void WriteFailed() override {
        Post([](CExportDlg& d) { d.WriteFailed(); });
    }
    // Deletes the dialog on the GUI thread, where widgets have to be destroyed. The link is
    // cleared first so that tasks still queued find no dialog, and Detach comes before the delete
    // so that signals raised during destruction do not call the controller.
    void Close() override {
        auto link = link_;
        platform::qt::RunOnGuiThread(
            [link] {
                if (!link->dialog) return;
                CExportDlg* dialog = link->dialog;
                link->dialog = nullptr;
                dialog->Detach();
                // Its secondary dialogs are its children and go with it.
                delete dialog;
            },
            kCloseWaitMs);
    }

  private:
    // Queues work for the dialog and returns without waiting. The task captures the link and not
    // this, and tests the pointer when it runs, so updates posted before the dialog exists or
    // after it has gone are dropped.
    void Post(std::function<void(CExportDlg&)> work) {
        auto link = link_;
        platform::ExecutorTask task;
        task.run = [link, work = std::move(work)] {
            if (link->dialog) work(*link->dialog);
        };
        executor_->PostTask(std::move(task));
    }

    std::shared_ptr<platform::WindowExecutor> executor_;
    std::shared_ptr<DialogLink> link_ = std::make_shared<DialogLink>();
};

}  // namespace

// Returns null when there is no GUI executor to post to, so the caller must check the result
// before use.
std::unique_ptr<ExportView> MakeQtExportView() {
    auto executor = platform::qt::GuiExecutor();
    if (!executor) return nullptr;
    return std::make_unique<QtExportView>(std::move(executor));
}

}  // namespace recexport
