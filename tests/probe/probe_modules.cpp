// Probe modules: each reports what the kit did to it through its outputs.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "modules/common/registration.h"
#include "sdk/mp_gui.h"
#include "sdk/mp_gui_gfx.h"
#include "sdk/mp_sdk.h"

namespace {

// Reports every handler call as an int: bit 0 valueIn updated, bit 1 blobIn updated, bit 2
// audioIn updated, bit 3 audioIn streaming. Echoes blobIn, and doubles its audio into audioOut,
// streaming while its input does. Sleeps automatically. Throws on a negative value.
class PRB_Echo : public MpBase2 {
public:
    FloatInPin valueIn;   // 0
    BlobInPin blobIn;     // 1
    AudioInPin audioIn;   // 2
    IntOutPin reportOut;  // 3
    BlobOutPin blobOut;   // 4
    AudioOutPin audioOut; // 5

    PRB_Echo() {
        registerPins(valueIn, blobIn, audioIn, reportOut, blobOut, audioOut);
        setBlockFunction(&PRB_Echo::process);
    }

    void onPinsChanged() override {
        if (valueIn.isUpdated() && valueIn.getValue() < 0.0f)
            throw std::runtime_error("a module fault");
        const int report = (valueIn.isUpdated() ? 1 : 0) | (blobIn.isUpdated() ? 2 : 0) |
                           (audioIn.isUpdated() ? 4 : 0) | (audioIn.isStreaming() ? 8 : 0);
        reportOut.valueForWriting() = report;
        sendPinValue(reportOut);
        if (blobIn.isUpdated()) {
            blobOut.valueForWriting().setBytes(blobIn.getValue().byteCount(),
                                               blobIn.getValue().bytes());
            sendPinValue(blobOut);
            sendGuiMessage(7, static_cast<std::int32_t>(blobIn.getValue().byteCount()),
                           blobIn.getValue().bytes());
        }
        if (audioIn.isUpdated() && audioIn.isStreaming() != audioOut.isStreaming())
            reportStreaming(audioOut, audioIn.isStreaming());
    }

    void process(int sampleFrames) {
        const float* in = audioIn.getBuffer();
        float* out = audioOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = 2.0f * in[i];
    }
};

// Never sleeps; sends the length of every run of its block function at the run's start, and the
// block size the host reports at setup. Setting switchIn installs the other block function, which
// sends negative run lengths.
class PRB_Runs : public MpBase2 {
public:
    BoolInPin switchIn; // 0
    IntOutPin runOut;   // 1

    PRB_Runs() {
        registerPins(switchIn, runOut);
        setBlockFunction(&PRB_Runs::counting);
        setSleepMode(false);
    }

    void onPinsChanged() override {
        if (switchIn.isUpdated() && switchIn.getValue())
            setBlockFunction(&PRB_Runs::negative);
    }

    void counting(int sampleFrames) {
        runOut.valueForWriting() = sampleFrames;
        sendPinValue(runOut);
    }
    void negative(int sampleFrames) {
        runOut.valueForWriting() = -sampleFrames;
        sendPinValue(runOut);
        // Sent past the end of the block: the host carries it into the next one.
        sendPinValue(runOut, blockPosition() + sampleFrames + 3);
    }
};

// Builds its pins from the host's listing: an output, then one input per blob input listed.
class PRB_Dynamic : public MpBase2 {
public:
    IntOutPin countOut;

    ~PRB_Dynamic() override {
        for (BlobInPin* p : inputs_)
            delete p;
    }

    std::int32_t finishSetup() override {
        registerPin(countOut);
        gmpi::IMpPinCursor* cursor = nullptr;
        if (getHost() != nullptr && getHost()->openPinCursor(&cursor) == gmpi::resultOk) {
            for (std::int32_t r = cursor->firstPin(); r == 0; r = cursor->nextPin())
                if (cursor->pinDirection() == gmpi::pinIn &&
                    cursor->pinDatatype() == gmpi::typeBlob) {
                    inputs_.push_back(new BlobInPin);
                    registerPin(*inputs_.back());
                }
            cursor->Release();
        }
        countOut.valueForWriting() = static_cast<std::int32_t>(inputs_.size());
        return MpBase2::finishSetup();
    }

private:
    std::vector<BlobInPin*> inputs_;
};

// Writes 1.0 on the sample of every blobIn update with bytes and reports its output stopped on the
// next sample, then asks the host to sleep at once, as a part whose kit knows nothing of a stop
// that lies past the block's end would.
class PRB_Pulse : public MpBase2 {
public:
    BlobInPin blobIn;     // 0
    AudioOutPin pulseOut; // 1

    PRB_Pulse() {
        registerPins(blobIn, pulseOut);
        setBlockFunction(&PRB_Pulse::process);
        setSleepMode(false);
    }

    void onPinsChanged() override {
        pulsePending = blobIn.isUpdated() && blobIn.getValue().byteCount() != 0;
    }

    void process(int sampleFrames) {
        float* out = pulseOut.getBuffer();
        std::fill(out, out + sampleFrames, 0.0f);
        if (!std::exchange(pulsePending, false))
            return;
        out[0] = 1.0f;
        reportStreaming(pulseOut, true);
        reportStreaming(pulseOut, false, blockPosition() + 1);
        if (getHost() != nullptr)
            getHost()->requestSleep();
    }

private:
    bool pulsePending = false;
};

class PRB_Throws : public MpBase2 {
public:
    PRB_Throws() { throw std::runtime_error("no memory for this part"); }
};

// Editor part: text in, float out; its handler echoes the text's length to the float pin, and
// messages from the processing part are counted on its int pin.
class PRB_EchoGui : public SeGuiInvisibleBase {
public:
    StringGuiPin textIn;
    FloatGuiPin lengthOut{gmpi::pinOut};
    IntGuiPin messagesOut{gmpi::pinOut};
    StringGuiPin fileIn;
    StringGuiPin pathOut{gmpi::pinOut};

    PRB_EchoGui() {
        registerGuiPin(textIn, &PRB_EchoGui::onText);
        registerGuiPin(lengthOut);
        registerGuiPin(messagesOut);
        registerGuiPin(fileIn, &PRB_EchoGui::onFile);
        registerGuiPin(pathOut);
    }

    void onText() { lengthOut.setValue(static_cast<float>(textIn.getValue().size())); }
    void onFile() { pathOut.setValue(expandFileName(fileIn.getValue())); }
    void receiveDspMessage(std::int32_t, std::int32_t, const void*) override {
        messagesOut.setValue(messagesOut.getValue() + 1);
    }
};

// A drawn view that reports the rectangle the host placed it in, and its repaint requests.
class PRB_View : public gmpi_gui::MpGuiGfxBase {
public:
    FloatGuiPin widthOut{gmpi::pinOut};
    FloatGuiPin heightOut{gmpi::pinOut};

    PRB_View() {
        registerGuiPin(widthOut);
        registerGuiPin(heightOut);
    }

    std::int32_t placeView(const Rect& rect) override {
        const std::int32_t result = MpGuiGfxBase::placeView(rect);
        widthOut.setValue(viewRect().right - viewRect().left);
        heightOut.setValue(viewRect().bottom - viewRect().top);
        return result;
    }
};

// The second PRB_Echo processing part is refused on purpose: the parts after it must still be
// registered, and the refusal must reach the host.
const bool registered = kit::registerParts({
    {gmpi::audioPart, u"PRB_Echo", &createPart<PRB_Echo>},
    {gmpi::guiPart, u"PRB_Echo", &createPart<PRB_EchoGui>},
    {gmpi::audioPart, u"PRB_Runs", &createPart<PRB_Runs>},
    {gmpi::audioPart, u"PRB_Echo", &createPart<PRB_Runs>},
    {gmpi::audioPart, u"PRB_Dynamic", &createPart<PRB_Dynamic>},
    {gmpi::audioPart, u"PRB_Pulse", &createPart<PRB_Pulse>},
    {gmpi::audioPart, u"PRB_Throws", &createPart<PRB_Throws>},
    {gmpi::guiPart, u"PRB_View", &createPart<PRB_View>},
});

} // namespace
