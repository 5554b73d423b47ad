// Snapshot files: the name, the folder test, a second snapshot of the same millisecond, and
// the bitmap's layout read back by Qt's own reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <fstream>

#include "plugins/common/bmp_writer.h"
#include "plugins/common/snapshot_file.h"

namespace {

namespace fs = std::filesystem;

class SnapshotFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("plugin-snap-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::permissions(folder_, fs::perms::owner_all);
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(SnapshotFile, NameIsTheUtcTimeWithAFourDigitYear) {
    // 2026-03-04 05:06:07.089 UTC
    EXPECT_EQ(plugin::SnapshotName(1772600767089ull), "Viewer 03042026-050607089.bmp");
}

TEST_F(SnapshotFile, TheSameMillisecondKeepsTheFirstAndTheFolderTestLeavesTestTmp) {
    std::ofstream(folder_ / "test.tmp") << "mine";
    ASSERT_TRUE(plugin::FolderWritable(folder_));
    const std::string name = plugin::SnapshotName(1772600767089ull);
    const std::vector<std::uint8_t> first = {'1'}, second = {'2'};
    auto a = plugin::WriteSnapshot(folder_, name, first);
    auto b = plugin::WriteSnapshot(folder_, name, second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->filename(), name);
    EXPECT_EQ(b->filename(), "Viewer 03042026-050607089 (2).bmp");
    std::string text;
    std::ifstream(*a) >> text;
    EXPECT_EQ(text, "1");
    std::ifstream(folder_ / "test.tmp") >> text;
    EXPECT_EQ(text, "mine");
    // Nothing else is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);

    if (::geteuid() != 0) {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(plugin::FolderWritable(folder_));
        EXPECT_FALSE(plugin::WriteSnapshot(folder_, "x.bmp", first));
    }
}

TEST_F(SnapshotFile, BitmapsAtEachDepthReadBackAsThePicture) {
    const int w = 5, h = 3;  // odd width: rows are padded
    struct Case {
        int bits;
        std::size_t offset;
    };
    for (const Case c : {Case{24, 54}, Case{16, 66}, Case{8, 1078}}) {
        SCOPED_TRACE(c.bits);
        const int bpp = c.bits / 8;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(w * h * bpp));
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 37 + 11);
        plugin::BmpPicture p;
        p.width = w;
        p.height = h;
        p.bitsPerPixel = c.bits;
        p.stride = static_cast<std::size_t>(w * bpp);
        p.rows = rows;
        for (int i = 0; i < 256; ++i)
            p.colours[i] = plugin::BmpColour{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                             static_cast<std::uint8_t>(i * 3)};
        const auto bytes = plugin::EncodeBmp(p);
        ASSERT_FALSE(bytes.empty());
        const std::uint32_t offset = bytes[10] | (bytes[11] << 8) | (bytes[12] << 16) | (bytes[13] << 24);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(bytes.size(), c.offset + static_cast<std::size_t>((w * bpp + 3) / 4 * 4 * h));
        const fs::path file = folder_ / ("p" + std::to_string(c.bits) + ".bmp");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        QImageReader reader(QString::fromStdString(file.string()));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* px = rows.data() + (y * w + x) * bpp;
                QRgb expected = 0;
                if (c.bits == 24) {
                    expected = qRgb(px[2], px[1], px[0]);
                } else if (c.bits == 8) {
                    const auto& e = p.colours[px[0]];
                    expected = qRgb(e.red, e.green, e.blue);
                } else {
                    const unsigned v = px[0] | (px[1] << 8);
                    auto ch = [&](unsigned mask, int shift) { return ((v & mask) >> shift) * 255 / 31; };
                    expected = qRgb(ch(0x7C00, 10), ch(0x03E0, 5), ch(0x001F, 0));
                }
                const QRgb got = image.pixel(x, y);
                EXPECT_LE(std::abs(qRed(got) - qRed(expected)), 8) << x << "," << y;
                EXPECT_LE(std::abs(qGreen(got) - qGreen(expected)), 8) << x << "," << y;
                EXPECT_LE(std::abs(qBlue(got) - qBlue(expected)), 8) << x << "," << y;
                if (c.bits != 16) EXPECT_EQ(got & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

}  // namespace
