// Owning pointer to a reference-counted interface of the plug-in.
#pragma once

#include <utility>

#include "sdk/gmpi/abi.h"

namespace host {

template <typename T> class ComPtr {
public:
    ComPtr() = default;
    // Takes over one reference.
    explicit ComPtr(T* p) : p_(p) {}
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() {
        if (p_)
            p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Asks for another interface of the same object; empty when it has none.
    template <typename U> ComPtr<U> query(const gmpi::Guid& iid) const {
        void* out = nullptr;
        if (p_ == nullptr || p_->QueryInterface(iid, &out) != gmpi::resultOk)
            return {};
        return ComPtr<U>(static_cast<U*>(out));
    }

private:
    T* p_ = nullptr;
};

} // namespace host
