#include "console/shell/banner_bar.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include "console/shell/background_colour.h"

namespace console {
namespace {

// The bar's gradient starts light grey and ends, 2 pixels above its bottom, in the
// background colour, which fills those last 2 pixels.
constexpr int kGradientStart = 228;
constexpr int kBottomBand = 2;

QColor FromWindowsColour(std::uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

const char* BannerFileName(int mode) {
    switch (mode) {
        case 0:
        case 1:
        case 6:
            return "wcBanner.bmp";
        case 2:
        case 3:
        case 4:
            return "rsBanner.bmp";
        default:
            return "banner.bmp";
    }
}

std::string BannerAddress(const std::string& scheme, const std::string& webServer,
                          int oemVariant, int mode) {
    if (mode < 0 || mode > 6 || mode == 5) return {};
    return scheme + webServer + "/dovx$/" + (oemVariant == 4 ? "images/" : "") +
           BannerFileName(mode);
}

std::optional<QImage> ReadBannerImage(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        static_cast<qint64>(size.width()) * size.height() > kMaxBannerPixels) {
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

QImage KeyedImage(const QImage& image, QRgb key) {
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if ((line[x] | 0xFF000000) == (key | 0xFF000000)) line[x] = 0;
        }
    }
    return keyed;
}

CTransparentBitmap::CTransparentBitmap(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void CTransparentBitmap::SetBitmap(const QImage& image, QRgb key) {
    if (image.isNull()) return;
    keyed_ = KeyedImage(image, key);
    resize(keyed_.size());
    update();
}

void CTransparentBitmap::paintEvent(QPaintEvent*) {
    if (keyed_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, keyed_);
}

CDlgBar::CDlgBar(QWidget* parent) : QWidget(parent), picture_(new CTransparentBitmap(this)) {
    setFixedHeight(kBannerBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picture_->move(0, 0);
}

void CDlgBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = FromWindowsColour(BackgroundColour());
    const int gradientHeight = std::max(0, height() - kBottomBand);
    QLinearGradient gradient(0, 0, 0, gradientHeight);
    gradient.setColorAt(0, QColor(kGradientStart, kGradientStart, kGradientStart));
    gradient.setColorAt(1, background);
    painter.fillRect(0, 0, width(), gradientHeight, gradient);
    painter.fillRect(0, gradientHeight, width(), height() - gradientHeight, background);
}

}  // namespace console
