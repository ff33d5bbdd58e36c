// The blob store: stored blobs go to the output and, always, to the editor part as message 0;
// recalled blobs only to the output; each value travels only when it differs; a blob too long
// for the wire is refused rather than cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sdk/mp_blob.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/view_fixture.h"

namespace {

using host::Bytes;

Bytes blobOf(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<std::byte>(v));
    return b;
}

const Bytes kX = blobOf({1, 2, 3}); // three bytes: no frame, stored like any blob
const Bytes kY = blobOf({4, 5, 6, 7, 8});

struct Store {
    host::PartFixture f{kPluginPath, "KWZ_PMBlobIO"};
    std::vector<Bytes> outputs() const {
        std::vector<Bytes> out;
        for (const auto& s : f.sentOn("blobOut"))
            out.push_back(s.bytes);
        return out;
    }
    std::vector<Bytes> messages() const {
        std::vector<Bytes> out;
        for (const auto& m : f.guiMessages()) {
            EXPECT_EQ(m.id, 0);
            out.push_back(m.bytes);
        }
        return out;
    }
};

TEST(BlobStore, AStoredBlobGoesOutWhenItDiffersAndToTheEditorAlways) {
    Store s;
    s.f.set("storeIn", kX, 3);
    s.f.set("storeIn", kX, 9); // equal to the output: no output event, still a message
    s.f.runBlock(64);
    EXPECT_EQ(s.outputs(), std::vector<Bytes>{kX});
    EXPECT_EQ(s.f.sentOn("blobOut").at(0).time, 3);
    EXPECT_EQ(s.messages(), (std::vector<Bytes>{kX, kX}));
}

TEST(BlobStore, AStoreInTheSameGroupHidesTheRecall) {
    Store s;
    s.f.set("storeIn", kX, 0);
    s.f.set("recallIn", kY, 0);
    s.f.runBlock(64);
    EXPECT_EQ(s.outputs(), std::vector<Bytes>{kX});
    EXPECT_EQ(s.messages(), std::vector<Bytes>{kX});
}

TEST(BlobStore, RecalledBlobsPassWhenNotEmptyAndDifferent) {
    Store s;
    s.f.set("storeIn", {}, 0); // empty: ignored, so the recall of the same group acts
    s.f.set("recallIn", kY, 0);
    s.f.set("recallIn", kY, 5); // unchanged: no event
    s.f.set("recallIn", {}, 6); // empty: ignored
    s.f.set("recallIn", kX, 7);
    s.f.runBlock(64);
    EXPECT_EQ(s.outputs(), (std::vector<Bytes>{kY, kX}));
    EXPECT_TRUE(s.messages().empty()) << "only stores reach the editor";
}

// Byte counts cross as 32-bit integers: 2 GiB - 1 is the longest blob that travels whole. A
// longer one would arrive cut to its count modulo 2^32 (3 bytes here), so it is refused.
TEST(BlobStore, ABlobTooLongForTheWireIsRefusedNotCut) {
    constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(fitsOnWire(kLongest));
    EXPECT_FALSE(fitsOnWire(kLongest + 1));
    EXPECT_FALSE(fitsOnWire((std::int64_t{1} << 32) + 3));
    EXPECT_FALSE(fitsOnWire(-1));
}

struct EditorRow {
    const char* name;
    // What the host does: set pin 0 or 1 to a blob, or send message 0, in turn.
    std::vector<std::pair<int, Bytes>> steps; // pin 0, pin 1, or -1 for a message
    std::vector<std::pair<std::int32_t, Bytes>> sent;
};

void PrintTo(const EditorRow& row, std::ostream* os) {
    *os << row.name;
}

class BlobStoreEditor : public ::testing::TestWithParam<EditorRow> {};

TEST_P(BlobStoreEditor, KeepsBothPinsEqualSendingOnlyWhatDiffers) {
    host::ViewFixture e(kPluginPath, "KWZ_PMBlobIO");
    ASSERT_TRUE(e.editorCreated());
    for (const auto& [pin, bytes] : GetParam().steps) {
        if (pin < 0)
            e.message(0, bytes);
        else
            e.set(pin, bytes);
    }
    std::vector<std::pair<std::int32_t, Bytes>> sent;
    for (const auto& t : e.transmitted())
        sent.emplace_back(t.pinId, t.bytes);
    EXPECT_EQ(sent, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    HostAndMessages, BlobStoreEditor,
    ::testing::Values(
        EditorRow{"SettingAMirrorsToB_ThenBackSendsNothing", {{0, kX}, {1, kX}}, {{1, kX}}},
        EditorRow{"SettingBMirrorsToA", {{1, kY}}, {{0, kY}}},
        EditorRow{"AMessageSetsBThenA", {{-1, kX}}, {{1, kX}, {0, kX}}},
        EditorRow{"AMessageAfterTheHostsChangeSetsBothAgain",
                  {{-1, kX}, {0, kY}, {-1, kX}},
                  {{1, kX}, {0, kX}, {1, kY}, {1, kX}, {0, kX}}},
        EditorRow{"AnEmptyMessageDoesNothing", {{-1, {}}}, {}},
        EditorRow{"ARepeatedMessageSendsNothing", {{-1, kY}, {-1, kY}}, {{1, kY}, {0, kY}}}),
    test_frames::RowName{});

} // namespace
