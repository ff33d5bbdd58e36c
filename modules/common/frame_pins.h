// The one way the modules walk a frame blob bin by bin, and the handler shapes they share: test
// the frame, rewrite it in the input pin's copy or a frame buffer, send it at the group's time.
//
// Every module keeps one contract on values: finite frames, finite audio and finite controls in
// give finite frames, audio and values out. A result that leaves the float range is held to
// +-FLT_MAX (spectral::holdToFloatRange, saturatingSum, saturatingProduct), the per-bin rules
// rerun in double precision where single precision overflowed in between (evaluateGuarded),
// magnitudes come from binMagnitude or peakMagnitude, never from a single-precision square, and
// transforms of frames and samples go through realFftForwardSaturating and
// realFftInverseSaturating. Each guard tests the result, so ordinary values take the plain
// single-precision path and keep their bits. A level that has no finite value (the dB level of
// silence) is sent as a stated floor. NaN or infinite input carries no promise beyond safety: no
// crash, no index outside a buffer, no endless loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "modules/common/frame_buffer.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"

namespace kit {

using spectral::ComplexBin;

inline std::size_t binCount(const MpBlob& frame) noexcept {
    return static_cast<std::size_t>(frame.byteCount()) / sizeof(ComplexBin);
}

// Bins are read and written through memcpy: blob bytes carry no alignment or type guarantee.
inline ComplexBin binAt(const std::byte* frame, std::size_t k) noexcept {
    ComplexBin z;
    std::memcpy(&z, frame + k * sizeof(ComplexBin), sizeof(ComplexBin));
    return z;
}

inline void setBin(std::byte* frame, std::size_t k, ComplexBin z) noexcept {
    std::memcpy(frame + k * sizeof(ComplexBin), &z, sizeof(ComplexBin));
}

// Replaces every bin k of frame by rule(bin k), DC and Nyquist included.
template <typename Rule> void mapBins(MpBlob& frame, Rule&& rule) {
    std::byte* bytes = frame.bytes();
    const std::size_t bins = binCount(frame);
    for (std::size_t k = 0; k < bins; ++k)
        setBin(bytes, k, rule(binAt(bytes, k)));
}

// Replaces every bin k of a by rule(bin k of a, bin k of b); b holds at least as many bins.
template <typename Rule> void mapBinPairs(MpBlob& a, const MpBlob& b, Rule&& rule) {
    std::byte* bytesA = a.bytes();
    const std::byte* bytesB = b.bytes();
    const std::size_t bins = binCount(a);
    for (std::size_t k = 0; k < bins; ++k)
        setBin(bytesA, k, rule(binAt(bytesA, k), binAt(bytesB, k)));
}

// Calls visit(k, bin k) for every bin, in order, without changing the frame.
template <typename Visit> void visitBins(const MpBlob& frame, Visit&& visit) {
    const std::byte* bytes = frame.bytes();
    const std::size_t bins = binCount(frame);
    for (std::size_t k = 0; k < bins; ++k)
        visit(k, binAt(bytes, k));
}

// Bin count of a blob that passes the frame test, or 0 when it does not (at most kMaxBins).
inline int validBinCount(const MpBlob& blob) noexcept {
    const std::int64_t sizeBytes = blob.byteCount();
    if (!spectral::isValidFrameSize(sizeBytes) || blob.bytes() == nullptr)
        return 0;
    return static_cast<int>(sizeBytes / static_cast<std::int64_t>(sizeof(ComplexBin)));
}

// Copies the blob's bins into dst; the caller has checked the count with validBinCount.
inline void copyBins(const MpBlob& blob, std::span<ComplexBin> dst) noexcept {
    std::memcpy(dst.data(), blob.bytes(), dst.size_bytes());
}

// The frame of an input updated in this group, copied into buffer: the bins it fills, or an
// empty span when the input was not updated, fails the frame test or does not fit.
inline std::span<ComplexBin> takeFrame(const BlobInPin& in, std::span<ComplexBin> buffer) noexcept {
    if (!in.isUpdated())
        return {};
    const int bins = validBinCount(in.getValue());
    const auto count = static_cast<std::size_t>(bins);
    if (bins == 0 || count > buffer.size())
        return {};
    const std::span<ComplexBin> frame = buffer.first(count);
    copyBins(in.getValue(), frame);
    return frame;
}

// As above into a frame buffer, whose bin count becomes the frame's; with nothing to take the
// buffer is left as it was and the span is empty.
inline std::span<ComplexBin> takeFrame(const BlobInPin& in, FrameBuffer& buffer) noexcept {
    const std::span<ComplexBin> frame = takeFrame(in, buffer.capacity());
    if (!frame.empty())
        buffer.setBinCount(frame.size());
    return frame;
}

// The frame's bin count after takeFrame into buffer, or 0 when there is nothing to work on.
inline int takeFrameBins(const BlobInPin& in, FrameBuffer& buffer) noexcept {
    return static_cast<int>(takeFrame(in, buffer).size());
}

// Makes the output pin's value a copy of the values (bins, or the floats of bins) and sends it at
// a block position: the current one (-1), or a sample a block function is at.
template <typename T, std::size_t Extent>
void sendFrame(MpBase2& part, BlobOutPin& out, std::span<T, Extent> values,
               std::int32_t blockPosition = -1) {
    out.valueForWriting().setBytes(static_cast<std::int64_t>(values.size_bytes()), values.data());
    part.sendPinValue(out, blockPosition);
}

// Makes the output pin's value a copy of another blob (any size) and sends it.
inline void sendFrame(MpBase2& part, BlobOutPin& out, const MpBlob& frame) {
    out.valueForWriting().setBytes(frame.byteCount(), frame.bytes());
    part.sendPinValue(out);
}

// One-input handler: when in was updated in this group with a valid frame, work(frame) rewrites
// the pin's copy of it and the result is sent at the current block position.
template <typename Work>
void processFrame(MpBase2& part, BlobInPin& in, BlobOutPin& out, Work&& work) {
    if (!in.isUpdated() || !spectral::isValidFrameSize(in.getValue().byteCount()))
        return;
    MpBlob& frame = in.valueForWriting();
    work(frame);
    sendFrame(part, out, frame);
}

// One-input handler with a per-bin rule.
template <typename Rule>
void processBins(MpBase2& part, BlobInPin& in, BlobOutPin& out, Rule&& rule) {
    processFrame(part, in, out, [&rule](MpBlob& frame) { mapBins(frame, rule); });
}

// Two-input handler: both inputs updated in this group, a valid first frame and a second of the
// same byte size; rule(binA, binB) rewrites the first input's copy, which is sent.
template <typename Rule>
void processBinPairs(MpBase2& part, BlobInPin& a, BlobInPin& b, BlobOutPin& out, Rule&& rule) {
    if (!a.isUpdated() || !b.isUpdated())
        return;
    const std::int64_t sizeBytes = a.getValue().byteCount();
    if (!spectral::isValidFrameSize(sizeBytes) || b.getValue().byteCount() != sizeBytes)
        return;
    MpBlob& frame = a.valueForWriting();
    mapBinPairs(frame, b.getValue(), rule);
    sendFrame(part, out, frame);
}

} // namespace kit
