// Frame files: the saver keeps the last valid frame it is given and writes it to a file on its
// save pin; the loader reads a frame file on its load pin and sends the frame. A frame file is the
// frame's bytes and nothing else, so its length alone gives the transform length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "modules/display_common/file_access.h"
#include "sdk/mp_gui.h"
#include "spectral/arithmetic/frame.h"

namespace {

// Keeps the last valid frame and writes it whole on every notification of its save pin while
// the pin is true.
class KWZ_FrameSaver : public SeGuiInvisibleBase {
public:
    BlobGuiPin frameIn;     // 0 frames to keep
    BoolGuiPin save;        // 1 true writes the kept frame
    StringGuiPin filePathA; // 2 file name
    StringGuiPin filePathB; // 3 file name

    KWZ_FrameSaver() {
        registerGuiPin(frameIn, &KWZ_FrameSaver::onFrame);
        registerGuiPin(save, &KWZ_FrameSaver::onSave);
        registerGuiPin(filePathA, &KWZ_FrameSaver::onFilePathA);
        registerGuiPin(filePathB, &KWZ_FrameSaver::onFilePathB);
    }

private:
    // A blob that fails the frame test leaves the frame kept before.
    void onFrame() {
        const int bins = kit::validBinCount(frameIn.getValue());
        if (bins == 0)
            return;
        kept.setBinCount(static_cast<std::size_t>(bins));
        kit::copyBins(frameIn.getValue(), kept.bins());
    }

    // The saver takes the name as typed, relative to the working directory, while the loader has
    // its name resolved by the host: the two agree on absolute names, and on relative ones only
    // where the host resolves against the working directory.
    void onFilePathA() { filePath = filePathA.getValue(); }
    void onFilePathB() { filePath = filePathB.getValue(); }

    // The old file stays whole unless the new one was written completely.
    void onSave() {
        if (!save.getValue() || kept.binCount() == 0 || filePath.empty())
            return;
        display::replaceFile(display::pathFromText(filePath), std::as_bytes(kept.bins()));
    }

    kit::FrameBuffer kept;
    std::wstring filePath;
};

// Reads a frame file on every notification of its load pin while the pin is true, and sends the
// frame when it differs from the one sent last.
class KWZ_FrameLoader : public SeGuiInvisibleBase {
public:
    BlobGuiPin frameOut{gmpi::pinOut}; // 0 the frame read, sent to the host
    BoolGuiPin load;                   // 1 true reads the file
    StringGuiPin filePathA;            // 2 file name
    StringGuiPin filePathB;            // 3 file name

    KWZ_FrameLoader() {
        registerGuiPin(frameOut);
        registerGuiPin(load, &KWZ_FrameLoader::onLoad);
        registerGuiPin(filePathA, &KWZ_FrameLoader::onFilePathA);
        registerGuiPin(filePathB, &KWZ_FrameLoader::onFilePathB);
    }

private:
    // Names are resolved when they are set, through the host's file-name service where it has one.
    void onFilePathA() { filePath = expandFileName(filePathA.getValue()); }
    void onFilePathB() { filePath = expandFileName(filePathB.getValue()); }

    // Only a file read whole whose length passes the frame test is sent: never a part of a file,
    // never a frame padded with zeros.
    void onLoad() {
        if (!load.getValue() || filePath.empty())
            return;
        const std::int64_t sizeBytes = display::readWholeFile(display::pathFromText(filePath),
                                                              std::span<std::byte>(readBuffer));
        if (!spectral::isValidFrameSize(sizeBytes))
            return;
        if (!loaded.setBytes(sizeBytes, readBuffer.data()))
            return;
        frameOut.setValue(loaded);
    }

    std::wstring filePath;
    std::array<std::byte, spectral::kMaxFrameBytes> readBuffer{};
    MpBlob loaded;
};

const bool registered = kit::registerParts({
    {gmpi::guiPart, u"KWZ_FrameSaver", &createPart<KWZ_FrameSaver>},
    {gmpi::guiPart, u"KWZ_FrameLoader", &createPart<KWZ_FrameLoader>},
});

} // namespace
