// The annotation stroke batch and the text box's gathering of lines.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "plugins/screen/rcviewer/annotation_overlay.h"
#include "plugins/screen/rcviewer/input_batch.h"
#include "plugins/screen/rcviewer/stroke_batch.h"

namespace {

using rcviewer::StrokeBatch;

rc::StrokeRecord Move(int x) { return rc::StrokeRecord{rc::kStrokeMove, 1, x, 5, 2, 2, 6, {}, {}}; }

rc::StrokeRecord Text(std::size_t length) {
    rc::StrokeRecord r{rc::kStrokeButtonDown, 0, 1, 2, rc::kToolText, 2, 6, {}, {}};
    r.font.height = -24;
    r.font.faceName = "Arial";
    r.text = std::string(length, 'x');
    return r;
}

TEST(StrokeBatch, RecordsGatherIntoMessagesOfAtMost512BytesInOrder) {
    StrokeBatch batch;
    std::vector<std::vector<std::uint8_t>> sent;
    for (int i = 0; i < 40; ++i)
        for (auto& m : batch.Add(Move(i))) sent.push_back(std::move(m));
    if (auto rest = batch.Flush()) sent.push_back(std::move(*rest));
    ASSERT_EQ(sent.size(), 3u);
    std::vector<int> xs;
    for (const auto& m : sent) {
        EXPECT_LE(m.size(), rcviewer::kBatchBytes);
        for (const auto& r : rc::ReadStrokes(m)) xs.push_back(r.x);
    }
    ASSERT_EQ(xs.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(xs[i], i);
    EXPECT_EQ(sent[0].size(), 17u * rc::kStrokeSize);
    EXPECT_FALSE(batch.Flush().has_value());
}

TEST(StrokeBatch, ARecordThatDoesNotFitSendsTheBatchFirstAndALongTextGoesAlone) {
    struct Case {
        std::size_t textLength;
        std::size_t messagesNow;  // sent by the text's Add
        std::size_t lastSize;     // the size of the last of them
    };
    // Three moves are in the batch (87 bytes). A text record is 97 + length + 1 bytes.
    const Case cases[] = {
        {300, 0, 0},                      // 398 + 87 fits: it joins the batch
        {400, 1, 3 * rc::kStrokeSize},    // 498 does not fit beside 87: the batch goes first
        {1023, 2, 97 + 1024},             // longer than 512 alone: batch, then the record
    };
    for (const Case& c : cases) {
        StrokeBatch batch;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(batch.Add(Move(i)).empty());
        const auto now = batch.Add(Text(c.textLength));
        ASSERT_EQ(now.size(), c.messagesNow) << c.textLength;
        if (!now.empty()) {
            EXPECT_EQ(now.back().size(), c.lastSize) << c.textLength;
            EXPECT_EQ(rc::ReadStrokes(now.front()).front().x, 0) << "the batch goes first";
        }
        // Then a move: everything arrives in the order it was added.
        auto more = batch.Add(Move(9));
        std::vector<std::vector<std::uint8_t>> all(now.begin(), now.end());
        all.insert(all.end(), more.begin(), more.end());
        if (auto rest = batch.Flush()) all.push_back(std::move(*rest));
        std::vector<std::int32_t> order;
        for (const auto& m : all)
            for (const auto& r : rc::ReadStrokes(m)) order.push_back(r.IsText() ? -1 : r.x);
        EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2, -1, 9})) << c.textLength;
        EXPECT_LE(batch.Size(), rcviewer::kBatchBytes);
    }
}

TEST(StrokeText, EachLineGetsOneLineFeedAndOneByteOrLessSendsNothing) {
    struct Case {
        const char* box;
        std::string sent;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "a\n"},
        {"ab\ncd", "ab\ncd\n"},
        {"ab\r\ncd\r", "ab\ncd\n"},
        {"\n", "\n\n"},
        {"\xc3\xa9t\xc3\xa9", "\xe9t\xe9\n"},  // Windows-1252 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(rcviewer::GatherText(QString::fromUtf8(c.box)), c.sent) << c.box;
    // At most 1023 bytes are gathered.
    const std::string long_(2000, 'w');
    const std::string gathered = rcviewer::GatherText(QString::fromStdString(long_));
    EXPECT_EQ(gathered.size(), 1023u);
    EXPECT_EQ(gathered, std::string(1023, 'w'));
}

}  // namespace
