/*
 * Gathers mouse records in a buffer; Add appends before it checks for room, so a returned batch
 * already includes the record just passed in.
 */
#include "plugins/screen/rcviewer/input_batch.h"

namespace rcviewer {

std::optional<std::vector<std::uint8_t>> InputBatch::Add(const rc::MouseRecord& record) {
    rc::AppendMouse(bytes_, record);
    if (bytes_.size() + rc::kMouseRecordSize > kBatchBytes) return Flush();
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> InputBatch::Flush() {
    if (bytes_.empty()) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.swap(bytes_);
    return out;
}

}  // namespace rcviewer
