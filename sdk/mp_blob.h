// The value of a blob pin: a byte count and that many bytes, owned by the pin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class MpBlob {
public:
    MpBlob() = default;
    MpBlob(const MpBlob& other) { setBytes(other.size_, other.data_.get()); }
    MpBlob& operator=(const MpBlob& other) {
        if (this != &other)
            setBytes(other.size_, other.data_.get());
        return *this;
    }

    // The value becomes a copy of the bytes; new storage is taken only when the count changes.
    // When no storage can be had the value stays as it was and the answer is false.
    bool setBytes(std::int64_t count, const void* data) noexcept {
        if (count < 0)
            count = 0;
        if (count != size_) {
            std::byte* fresh = nullptr;
            if (count > 0) {
                fresh = new (std::nothrow) std::byte[static_cast<std::size_t>(count)];
                if (fresh == nullptr)
                    return false;
            }
            data_.reset(fresh);
            size_ = count;
        }
        if (count > 0 && data != nullptr && data != data_.get())
            std::memcpy(data_.get(), data, static_cast<std::size_t>(count));
        return true;
    }

    std::int64_t byteCount() const noexcept { return size_; }
    const std::byte* bytes() const noexcept { return data_.get(); }
    std::byte* bytes() noexcept { return data_.get(); }

    bool operator==(const MpBlob& other) const noexcept {
        return size_ == other.size_ &&
               (size_ == 0 ||
                std::memcmp(data_.get(), other.data_.get(), static_cast<std::size_t>(size_)) == 0);
    }

private:
    std::unique_ptr<std::byte[]> data_;
    std::int64_t size_ = 0;
};
