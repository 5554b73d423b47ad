// Little-endian byte readers and writers for records on the wire and in files. A reader never
// looks outside its buffer: a read past the end fails, and every later read fails too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ByteWriter {
  public:
    void PutU8(std::uint8_t v) { bytes_.push_back(v); }
    void PutU16(std::uint16_t v) { PutLittle(v, 2); }
    void PutU32(std::uint32_t v) { PutLittle(v, 4); }
    void PutU64(std::uint64_t v) { PutLittle(v, 8); }
    void PutBytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void PutBytes(std::string_view data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // Overwrites four bytes already written at offset (a length or checksum known only later).
    void PatchU32(std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    void PutLittle(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ReadU8(std::uint8_t& v) { return ReadLittle(v); }
    bool ReadU16(std::uint16_t& v) { return ReadLittle(v); }
    bool ReadU32(std::uint32_t& v) { return ReadLittle(v); }
    bool ReadU64(std::uint64_t& v) { return ReadLittle(v); }
    // A view of the next n bytes, inside the reader's buffer.
    bool ReadBytes(std::size_t n, std::span<const std::uint8_t>& out) {
        if (!Has(n)) return Fail();
        out = data_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    bool ReadString(std::size_t n, std::string& out) {
        std::span<const std::uint8_t> bytes;
        if (!ReadBytes(n, bytes)) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }

    bool Ok() const { return ok_; }
    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool AtEnd() const { return ok_ && pos_ == data_.size(); }

  private:
    bool Has(std::size_t n) const { return ok_ && n <= data_.size() - pos_; }
    bool Fail() {
        ok_ = false;
        return false;
    }
    template <typename T>
    bool ReadLittle(T& v) {
        if (!Has(sizeof(T))) return Fail();
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | (static_cast<T>(data_[pos_ + i]) << (8 * i)));
        v = value;
        pos_ += sizeof(T);
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace platform
