#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vesk {

// A lock-free single-producer single-consumer ring of trivially copyable
// values. One thread writes, one other thread reads; neither blocks,
// allocates or locks. Capacity is rounded up to a power of two at
// construction (which allocates, so construct it off the real-time thread).
template <typename T>
class VeskSpscRing {
public:
    explicit VeskSpscRing(size_t minimumCapacity)
        : m_capacity(std::bit_ceil(minimumCapacity < 2 ? size_t(2) : minimumCapacity))
        , m_mask(m_capacity - 1)
        , m_items(std::make_unique<T[]>(m_capacity))
    {
    }

    size_t capacity() const { return m_capacity; }

    // Consumer side: how many values can be read now.
    size_t readable() const
    {
        return size_t(m_writeIndex.load(std::memory_order_acquire) - m_readIndex.load(std::memory_order_relaxed));
    }

    // Producer side: how many values can be written now.
    size_t writable() const
    {
        return m_capacity - size_t(m_writeIndex.load(std::memory_order_relaxed) - m_readIndex.load(std::memory_order_acquire));
    }

    // Producer: copies up to `count` values in; returns how many fitted.
    size_t write(const T* values, size_t count)
    {
        const uint64_t write = m_writeIndex.load(std::memory_order_relaxed);
        const size_t room = m_capacity - size_t(write - m_readIndex.load(std::memory_order_acquire));
        const size_t n = count < room ? count : room;
        copyIn(size_t(write) & m_mask, values, n);
        m_writeIndex.store(write + n, std::memory_order_release);
        return n;
    }

    bool push(const T& value) { return write(&value, 1) == 1; }

    // Consumer: copies up to `count` values out; returns how many there were.
    size_t read(T* values, size_t count)
    {
        const uint64_t read = m_readIndex.load(std::memory_order_relaxed);
        const size_t available = size_t(m_writeIndex.load(std::memory_order_acquire) - read);
        const size_t n = count < available ? count : available;
        copyOut(size_t(read) & m_mask, values, n);
        m_readIndex.store(read + n, std::memory_order_release);
        return n;
    }

    bool pop(T& value) { return read(&value, 1) == 1; }

private:
    void copyIn(size_t at, const T* values, size_t n)
    {
        const size_t first = n < m_capacity - at ? n : m_capacity - at;
        std::memcpy(m_items.get() + at, values, first * sizeof(T));
        std::memcpy(m_items.get(), values + first, (n - first) * sizeof(T));
    }
    void copyOut(size_t at, T* values, size_t n) const
    {
        const size_t first = n < m_capacity - at ? n : m_capacity - at;
        std::memcpy(values, m_items.get() + at, first * sizeof(T));
        std::memcpy(values + first, m_items.get(), (n - first) * sizeof(T));
    }

    static_assert(std::is_trivially_copyable_v<T>);
    const size_t m_capacity;
    const size_t m_mask;
    std::unique_ptr<T[]> m_items;
    alignas(64) std::atomic<uint64_t> m_writeIndex{0};
    alignas(64) std::atomic<uint64_t> m_readIndex{0};
};

} // namespace vesk
