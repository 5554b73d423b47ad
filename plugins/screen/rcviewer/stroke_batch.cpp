/*
 * Gathers encoded strokes, which vary in length, so Add checks the room before it appends.
 */
#include "plugins/screen/rcviewer/stroke_batch.h"

#include "plugins/screen/rcviewer/input_batch.h"

namespace rcviewer {

std::vector<std::vector<std::uint8_t>> StrokeBatch::Add(const rc::StrokeRecord& record) {
    std::vector<std::uint8_t> bytes;
    rc::AppendStroke(bytes, record);
    std::vector<std::vector<std::uint8_t>> out;
    // With 500 bytes gathered, a 20-byte record would make 520, so the 500 go out and the 20 start
    // the next batch; exactly 512 still stays.
    if (bytes_.size() + bytes.size() > kBatchBytes) {
        if (auto batch = Flush()) out.push_back(std::move(*batch));
    }
    if (bytes.size() > kBatchBytes)
        out.push_back(std::move(bytes));
    else
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> StrokeBatch::Flush() {
    if (bytes_.empty()) return std::nullopt;
    std::vector<std::uint8_t> batch;
    batch.swap(bytes_);
    return batch;
}

}  // namespace rcviewer
