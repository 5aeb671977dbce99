// Fixed-capacity FIFO of bytes: the storage behind the transmit and receive
// queues. Not thread-safe; its owner locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qb::serial {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : buf_(capacity) {}

    std::size_t capacity() const { return buf_.size(); }
    std::size_t size() const { return size_; }
    std::size_t room() const { return buf_.size() - size_; }
    bool empty() const { return size_ == 0; }

    // Appends as many bytes as fit; returns how many were stored.
    std::size_t Push(const uint8_t* data, std::size_t n) {
        n = std::min(n, room());
        std::size_t tail = (head_ + size_) % buf_.size();
        std::size_t first = std::min(n, buf_.size() - tail);
        std::memcpy(&buf_[tail], data, first);
        std::memcpy(&buf_[0], data + first, n - first);
        size_ += n;
        return n;
    }

    // Moves the n oldest bytes (n <= size()) to out.
    void Pop(uint8_t* out, std::size_t n) {
        std::size_t first = std::min(n, buf_.size() - head_);
        std::memcpy(out, &buf_[head_], first);
        std::memcpy(out + first, &buf_[0], n - first);
        Drop(n);
    }

    // The oldest bytes that lie contiguously in storage (for write()).
    std::span<const uint8_t> Front() const {
        return {buf_.data() + head_, std::min(size_, buf_.size() - head_)};
    }

    void Drop(std::size_t n) {
        n = std::min(n, size_);
        head_ = (head_ + n) % buf_.size();
        size_ -= n;
        if (size_ == 0) head_ = 0;
    }

    void Clear() { head_ = size_ = 0; }

private:
    std::vector<uint8_t> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qb::serial
