// The owned geometry arrays of a record: a vector of plain records whose memory comes from the
// system already zeroed, so a full-capacity table costs only the pages that are written.
// `size()` is the allocated length the record speaks of. The table keeps a mark past every
// element that may have been written (any non-const access counts as a write): elements past
// it are known to be zero, so growing over them, or emptying the table for a new record,
// writes only what was touched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace zt {

// Memory of `bytes` bytes, all zero (large blocks mapped from the system's zero pages; freed with
// the same `bytes`), or left as it comes (from the heap, which reuses freed memory without
// clearing it).
void* allocateZeroed(size_t bytes);
void freeZeroed(void* p, size_t bytes);
void* allocateUncleared(size_t bytes);
void freeUncleared(void* p);

template <class T>
class GeometryTable {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "geometry tables hold plain records whose zero bytes are the default value");

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    GeometryTable() = default;
    explicit GeometryTable(size_t n) { resize(n); }
    GeometryTable(size_t n, const T& value) { assign(n, value); }
    GeometryTable(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    GeometryTable(const GeometryTable& o) { assign(o.begin(), o.end()); }
    GeometryTable(GeometryTable&& o) noexcept { swap(o); }
    GeometryTable& operator=(const GeometryTable& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    GeometryTable& operator=(GeometryTable&& o) noexcept {
        GeometryTable(std::move(o)).swap(*this);
        return *this;
    }
    GeometryTable& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~GeometryTable() { release(); }

    void swap(GeometryTable& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(used_, o.used_);
        std::swap(uncleared_, o.uncleared_);
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { touchAll(); return data_; }
    // The first `n` elements (n <= size()) for writing through a pointer; only those count
    // as written.
    T* dataForWriting(size_t n) {
        used_ = std::max(used_, n);
        return data_;
    }
    const T* data() const { return data_; }
    T* begin() { touchAll(); return data_; }
    T* end() { touchAll(); return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) {
        if (i >= used_) used_ = i + 1;
        return data_[i];
    }
    const T& operator[](size_t i) const { return data_[i]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    // Grows with zero (value-initialised) elements, or shrinks.
    void resize(size_t n) {
        if (n > size_) {
            reserve(n);
            zeroUsed(size_, n);
        }
        size_ = n;
    }
    // (`value` is copied first: it may be an element of this table, which may move.)
    void resize(size_t n, const T& value) {
        const T copy = value;
        const size_t old = size_;
        resize(n);
        if (n > old) fillRange(old, n, copy);
    }
    void assign(size_t n, const T& value) {
        const T copy = value;
        size_ = 0;
        resize(n);
        fillRange(0, n, copy);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last) {
        const size_t n = size_t(std::distance(first, last));
        size_ = 0;
        reserve(n);
        std::copy(first, last, data_);
        size_ = n;
        used_ = std::max(used_, n);
    }
    // `n` elements whose values are unspecified: for a caller that writes every one of them
    // next (a reader copying a table from a file), so that nothing is written twice.
    void resizeForOverwrite(size_t n) {
        if (n > capacity_) {
            if (n > size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
            release();
            data_ = static_cast<T*>(allocateUncleared(n * sizeof(T)));
            capacity_ = n;
            uncleared_ = true;
            used_ = capacity_;  // nothing in fresh heap memory is known to be zero
        }
        size_ = n;
        used_ = std::max(used_, n);
    }
    // Every element becomes `value`.
    void fill(const T& value) {
        const T copy = value;
        if (size_ == 0) return;
        data_[0] = copy;
        repeatFirst(0, size_);
        used_ = std::max(used_, size_);
    }
    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n <= capacity_) return;
        if (n > size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
        T* fresh = static_cast<T*>(allocateZeroed(n * sizeof(T)));
        // Only what may have been written is copied: the rest is zero in both blocks.
        const size_t written = std::min(size_, used_);
        if (written) std::memcpy(static_cast<void*>(fresh), data_, written * sizeof(T));
        const size_t size = size_;
        release();
        data_ = fresh;
        size_ = size;
        capacity_ = n;
        used_ = written;
        uncleared_ = false;
    }
    void push_back(const T& value) {
        const T copy = value;  // `value` may live in this table
        if (size_ == capacity_) reserve(std::max<size_t>(8, capacity_ * 2));
        resize(size_ + 1, copy);
    }

private:
    void touchAll() { used_ = std::max(used_, size_); }
    // Elements [from, to) become zero; only those that may have been written need writing.
    // They count as untouched again: the mark comes down to `from` when it was inside.
    void zeroUsed(size_t from, size_t to) {
        const size_t dirtyEnd = std::min(to, used_);
        if (dirtyEnd > from) std::memset(static_cast<void*>(data_ + from), 0, (dirtyEnd - from) * sizeof(T));
        if (used_ <= to) used_ = std::min(used_, from);
    }
    // Zero values need no writing: resize has already zeroed the range.
    void fillRange(size_t from, size_t to, const T& value) {
        static constexpr T zero{};
        if (std::memcmp(&value, &zero, sizeof(T)) == 0 || from >= to) return;
        data_[from] = value;
        repeatFirst(from, to);
        used_ = std::max(used_, to);
    }
    // Copies element `from` over (from, to) in doubling blocks: a few large copies instead of
    // one store per element.
    void repeatFirst(size_t from, size_t to) {
        for (size_t done = 1; done < to - from;) {
            const size_t n = std::min(done, to - from - done);
            std::memcpy(static_cast<void*>(data_ + from + done), data_ + from, n * sizeof(T));
            done += n;
        }
    }
    void release() {
        if (data_ && uncleared_) freeUncleared(data_);
        else if (data_) freeZeroed(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        uncleared_ = false;
        size_ = capacity_ = used_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t used_ = 0;  // elements at or past this index have never been written: still zero
    bool uncleared_ = false;  // memory from allocateUncleared
};

}  // namespace zt
