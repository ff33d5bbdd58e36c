// The value of a blob pin: a byte count and that many bytes, owned by the pin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// Pin values and editor messages carry their byte count as a 32-bit integer: a larger blob cannot
// travel whole, and a part refuses to send it rather than cut it.
inline constexpr std::int64_t kMaxWireBytes = std::numeric_limits<std::int32_t>::max();

constexpr bool fitsOnWire(std::int64_t byteCount) noexcept {
    return byteCount >= 0 && byteCount <= kMaxWireBytes;
}

class MpBlob {
public:
    MpBlob() = default;
    MpBlob(const MpBlob& other) { setBytes(other.size_, other.data_.get()); }
    MpBlob& operator=(const MpBlob& other) {
        if (this != &other)
            setBytes(other.size_, other.data_.get());
        return *this;
    }

    // The value becomes a copy of the bytes. Storage is kept at the largest count seen, so new
    // storage is taken only when a value outgrows every earlier one: a part that has seen its
    // largest values allocates nothing more. When no storage can be had the value stays as it
    // was and the answer is false.
    bool setBytes(std::int64_t count, const void* data) noexcept {
        if (count < 0)
            count = 0;
        if (count > capacity_) {
            auto* fresh = new (std::nothrow) std::byte[static_cast<std::size_t>(count)];
            if (fresh == nullptr)
                return false;
            data_.reset(fresh);
            capacity_ = count;
        }
        size_ = count;
        if (count > 0 && data != nullptr && data != data_.get())
            std::memcpy(data_.get(), data, static_cast<std::size_t>(count));
        return true;
    }

    // Takes storage for count bytes now, so that values up to that size allocate nothing later;
    // false when no storage can be had. The value is unchanged.
    bool reserve(std::int64_t count) noexcept {
        if (count <= capacity_)
            return true;
        auto* fresh = new (std::nothrow) std::byte[static_cast<std::size_t>(count)];
        if (fresh == nullptr)
            return false;
        if (size_ > 0)
            std::memcpy(fresh, data_.get(), static_cast<std::size_t>(size_));
        data_.reset(fresh);
        capacity_ = count;
        return true;
    }

    std::int64_t byteCount() const noexcept { return size_; }
    // No storage (nullptr) for an empty value, whatever storage is kept for later ones.
    const std::byte* bytes() const noexcept { return size_ > 0 ? data_.get() : nullptr; }
    std::byte* bytes() noexcept { return size_ > 0 ? data_.get() : nullptr; }

    bool operator==(const MpBlob& other) const noexcept {
        return size_ == other.size_ &&
               (size_ == 0 ||
                std::memcmp(data_.get(), other.data_.get(), static_cast<std::size_t>(size_)) == 0);
    }

private:
    std::unique_ptr<std::byte[]> data_;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
};
