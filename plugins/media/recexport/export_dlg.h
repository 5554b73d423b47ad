// CExportDlg, the "Export to AVI" dialog, with its preview CExportPreviewWnd; and the Qt view
// that makes the dialog on the GUI thread for the control object. Every secondary dialog
// (save, font, options, message boxes) is opened without a nested event loop, so closing the
// export dialog closes them with it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "plugins/media/recexport/compressor_table.h"
#include "plugins/media/recexport/recexport_ctrl.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace recexport {

// The preview: the last scaled copy of the canvas, fitted into the window with a black frame.
class CExportPreviewWnd : public QWidget {
  public:
    explicit CExportPreviewWnd(QWidget* parent);
    void SetCanvasSize(int width, int height);
    void SetPicture(QImage picture);
    void SetShowing(bool showing);
    // The fitted rectangle for a window of w x h and a canvas of a x b.
    static QRect Fit(int w, int h, int a, int b);
    QRect Fitted() const { return Fit(width(), height(), canvasWidth_, canvasHeight_); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    bool showing_ = true;
};

class CExportDlg : public QDialog {
  public:
    explicit CExportDlg(std::shared_ptr<CRecexportCtrl> ctrl);
    ~CExportDlg() override;

    // Opens the save dialog first; the rest follows when a name is chosen.
    void Begin();
    void ShowProgress(std::uint64_t positionMs, int percent);
    void ShowPreview(QImage copy);
    void RenderFinished();
    void WriteFailed();
    // On Stop: the handlers do nothing from now on.
    void Detach();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void Initialise();
    void ChooseFile(bool atStart);
    void FillCodecList();
    void ContentChanged(QObject* box);
    void LayOutAgain();
    void ShowDuration();
    void Configure();
    void ChooseFont();
    void OnExport();
    void OnCancel();
    void OnDone();
    void Warn(const QString& text, QWidget* focus);
    Selection Selected() const;
    QWidget* Control(int id) const;

    std::shared_ptr<CRecexportCtrl> ctrl_;
    bool detached_ = false;
    bool finished_ = false;
    std::vector<CodecEntry> codecs_;

    QLineEdit* fileName_ = nullptr;
    QPushButton* browse_ = nullptr;
    QComboBox* codecList_ = nullptr;
    QPushButton* configure_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* imageSize_ = nullptr;
    QLineEdit* frameRate_ = nullptr;
    QLabel* duration_ = nullptr;
    QLineEdit* keyFrames_ = nullptr;
    QCheckBox* screen_ = nullptr;
    QLabel* screenSize_ = nullptr;
    QCheckBox* audio_ = nullptr;
    QCheckBox* video_ = nullptr;
    QLabel* videoSize_ = nullptr;
    QCheckBox* overlap_ = nullptr;
    QCheckBox* chat_ = nullptr;
    QPushButton* font_ = nullptr;
    CExportPreviewWnd* preview_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* slash_ = nullptr;
    QLabel* total_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The view on the GUI thread of the process's QApplication; none without one.
std::unique_ptr<ExportView> MakeQtExportView();

}  // namespace recexport
