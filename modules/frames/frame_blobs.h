// Moving frames between blob pins and fixed bin buffers, shared by the frame stream modules.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "sdk/mp_sdk.h"
#include "spectral/frame.h"

namespace kwz_frames {

// Bin count of a blob that passes the frame test, or 0 when it does not (at most kMaxBins).
inline int validBinCount(const MpBlob &blob) noexcept {
    const std::int64_t sizeBytes = blob.byteCount();
    if (!spectral::isValidFrameSize(sizeBytes) || blob.bytes() == nullptr)
        return 0;
    return static_cast<int>(sizeBytes / static_cast<std::int64_t>(sizeof(spectral::ComplexBin)));
}

// Copies the blob's bins into dst; the caller has checked the count with validBinCount.
inline void copyBins(const MpBlob &blob, std::span<spectral::ComplexBin> dst) noexcept {
    std::memcpy(dst.data(), blob.bytes(), dst.size_bytes());
}

// Makes the output pin's value a copy of the bins and sends it at the current block position.
inline void sendBins(MpBase2 &part, BlobOutPin &out, std::span<const spectral::ComplexBin> bins) {
    out.valueForWriting().setBytes(static_cast<std::int64_t>(bins.size_bytes()), bins.data());
    part.sendPinValue(out);
}

// Makes the output pin's value a copy of another blob (any size) and sends it.
inline void sendBlob(MpBase2 &part, BlobOutPin &out, const MpBlob &blob) {
    out.valueForWriting().setBytes(blob.byteCount(), blob.bytes());
    part.sendPinValue(out);
}

} // namespace kwz_frames
