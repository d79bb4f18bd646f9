// Bounds-checked reading and writing of binary data. A read past the end yields zeros and
// sets a sticky flag; byte order is decoded here and nowhere else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt {

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> data) : data_(data) {}

    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    // True once any read asked for more bytes than remained.
    bool shortRead() const { return short_; }

    // Copies n bytes to out; a short read copies what is there, zero-fills the rest, and
    // leaves the cursor at the end.
    bool read(void* out, size_t n) {
        if (n > remaining()) {
            size_t have = remaining();
            if (have) std::memcpy(out, data_.data() + pos_, have);
            std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
            pos_ = data_.size();
            short_ = true;
            return false;
        }
        if (n) std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool skip(size_t n) {
        if (n > remaining()) {
            pos_ = data_.size();
            short_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    // Bytes at the cursor without consuming them (clipped to what remains).
    std::span<const uint8_t> peek(size_t n) const {
        return data_.subspan(pos_, n < remaining() ? n : remaining());
    }
    void seek(size_t pos) { pos_ = pos <= data_.size() ? pos : data_.size(); }

    uint8_t u8() { uint8_t v; read(&v, 1); return v; }
    uint16_t u16() { uint8_t b[2]; read(b, 2); return uint16_t(b[0] | b[1] << 8); }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() {
        uint8_t b[4];
        read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() { uint32_t u = u32(); float f; std::memcpy(&f, &u, 4); return f; }

    uint16_t u16be() { uint8_t b[2]; read(b, 2); return uint16_t(b[0] << 8 | b[1]); }
    int16_t i16be() { return int16_t(u16be()); }
    uint32_t u32be() {
        uint8_t b[4];
        read(b, 4);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }
    int32_t i32be() { return int32_t(u32be()); }
    float f32be() { uint32_t u = u32be(); float f; std::memcpy(&f, &u, 4); return f; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool short_ = false;
};

// Appends into room it keeps ahead of the written length, so a field costs one bounds check and
// a copy; `take()` hands over exactly the bytes written.
class ByteWriter {
public:
    void reserve(size_t n) {
        if (n > room_.size()) room_.resize(n);
    }
    size_t size() const { return size_; }
    const uint8_t* data() const { return room_.data(); }
    std::vector<uint8_t> copy() const { return {room_.begin(), room_.begin() + long(size_)}; }
    std::vector<uint8_t> take() {
        room_.resize(size_);
        size_ = 0;
        return std::move(room_);
    }
    void raw(const void* p, size_t n) {
        if (n > room_.size() - size_) grow(n);
        if (n) std::memcpy(room_.data() + size_, p, n);
        size_ += n;
    }
    void text(std::string_view s) { raw(s.data(), s.size()); }
    void u8(uint8_t v) { raw(&v, 1); }
    void u16(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; raw(b, 2); }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        raw(b, 4);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float f) { uint32_t u; std::memcpy(&u, &f, 4); u32(u); }
    void u16be(uint16_t v) { uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)}; raw(b, 2); }
    void i16be(int16_t v) { u16be(uint16_t(v)); }
    void u32be(uint32_t v) {
        uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        raw(b, 4);
    }
    void i32be(int32_t v) { u32be(uint32_t(v)); }
    void f32be(float f) { uint32_t u; std::memcpy(&u, &f, 4); u32be(u); }
    // Overwrites 4 bytes at `at` (lengths patched after the body is known).
    void patchU32be(size_t at, uint32_t v) {
        room_[at] = uint8_t(v >> 24); room_[at + 1] = uint8_t(v >> 16);
        room_[at + 2] = uint8_t(v >> 8); room_[at + 3] = uint8_t(v);
    }

private:
    void grow(size_t n) { room_.resize(std::max(size_ + n, room_.size() * 2 + 64)); }

    std::vector<uint8_t> room_;  // written bytes, then zeroed room
    size_t size_ = 0;
};

}  // namespace zt
