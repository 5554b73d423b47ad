// The banner bar across the top of the main frame (CDlgBar): a gradient from light grey to
// the background colour with the session's banner picture over it, in which pure green
// (the key colour) lets the gradient show through (CTransparentBitmap). The banner files
// come from the server; they are read as untrusted images.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

namespace console {

inline constexpr int kBannerBarHeight = 34;
// The colour that the banner leaves transparent.
inline constexpr QRgb kBannerKeyColour = 0xFF00FF00;
// The largest banner picture read, in pixels.
inline constexpr qint64 kMaxBannerPixels = 4096LL * 1024;

// The banner's file name for a start mode: 0, 1 and 6 "wcBanner.bmp", 2 to 4 "rsBanner.bmp",
// any other "banner.bmp".
const char* BannerFileName(int mode);
// The server's address of the mode's banner, or "" for the modes that download none.
std::string BannerAddress(const std::string& scheme, const std::string& webServer,
                          int oemVariant, int mode);

// Reads a picture file, refusing one whose size is unknown or larger than kMaxBannerPixels
// before any pixel is decoded. Nothing when it does not decode.
std::optional<QImage> ReadBannerImage(const std::filesystem::path& file);

// The picture with every pixel of the key colour made transparent.
QImage KeyedImage(const QImage& image, QRgb key = kBannerKeyColour);

// A static control that draws a picture with its key colour transparent, at its top-left.
class CTransparentBitmap final : public QWidget {
  public:
    explicit CTransparentBitmap(QWidget* parent = nullptr);
    // A null image is ignored.
    void SetBitmap(const QImage& image, QRgb key = kBannerKeyColour);
    const QImage& Keyed() const { return keyed_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage keyed_;
};

class CDlgBar final : public QWidget {
  public:
    explicit CDlgBar(QWidget* parent = nullptr);
    CTransparentBitmap* Picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CTransparentBitmap* picture_;
};

}  // namespace console
