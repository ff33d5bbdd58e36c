// What the host reads from libsndfile's log of an opened file about data its header promises and
// the file does not hold; the logs are those the library writes for such files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sndfile.h>

#include "host/audio_damage.h"
#include "support/table_rows.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

// One row per log: the text the library wrote, the file's format, the frames actually read, and
// the message expected, or none where the log shows nothing missing.
struct LogRow {
    std::string name;
    std::string log;
    int format;
    std::int64_t framesRead;
    std::optional<std::string> damage;
};

class LibraryLogs : public ::testing::TestWithParam<LogRow> {};

// The third argument is the same for every row, so rows differ only in log text, format and frames
// read.
TEST_P(LibraryLogs, NameWhatTheHeaderDeclaresAndTheFileLacks) {
    EXPECT_EQ(host::headerMismatch(GetParam().log, GetParam().format, 1, GetParam().framesRead),
              GetParam().damage);
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

// The RIFF line carries a "(should be ...)" note, yet WholeWav expects no message, so a note on
// that line alone names no damage.
const std::string kWavHead = "File : w.wav\nLength : 5000\nRIFF : 9636 (should be 4992)\nWAVE\n"
                             "fmt  : 16\n  Format        : 0x1 => WAVE_FORMAT_PCM\n"
                             "  Channels      : 1\n  Sample Rate   : 48000\n";
const std::string kAiffHead = "File : a.aiff\nLength : 5001\nFORM : 9646 (should be 4993)\n AIFF\n"
                              " COMM : 18\n  Sample Rate : 48000\n";

// At two bytes a frame and one channel, "data : 9600" declares 4800 frames and "data : 9601"
// leaves one byte over. WavCutShort reads 2478 frames from the 4956 bytes the log says are there.
// The two AIFF rows differ by one "should be" byte, 4955 against 4956, and only the odd one adds
// "in the middle of a frame". "metadata" must not be taken for a data line, and a nineteen-digit
// size gives no message.
INSTANTIATE_TEST_SUITE_P(
    Damage, LibraryLogs,
    ::testing::Values(
        LogRow{"WholeWav", kWavHead + "data : 9600\nEnd\n", kWav16, 4800, std::nullopt},
        LogRow{"WavCutShort", kWavHead + "data : 9600 (should be 4956)\nEnd\n", kWav16, 2478,
               "its header declares 4800 frames but only 2478 can be read: the file ends before "
               "its data does (cut short or damaged)"},
        LogRow{"WavEndingInAPartFrame", kWavHead + "data : 9601\nEnd\n", kWav16, 4800,
               "its data ends in the middle of a frame after 4800 frames; the part frame is not "
               "read"},
        LogRow{"AiffCutShortInAFrame",
               kAiffHead + "  Frames      : 4800\n  Channels    : 1\n SSND : 9608 (should be "
                           "4955)\n  Offset     : 0\n",
               kAiff16, 2473,
               "its header declares 4800 frames but only 2473 can be read: the file ends before "
               "its data does, in the middle of a frame (cut short or damaged)"},
        LogRow{"AiffSampleFrames",
               kAiffHead + "  Sample Frames : 4800\n SSND : 9608 (should be 4956)\n", kAiff16, 2474,
               "its header declares 4800 frames but only 2474 can be read: the file ends before "
               "its data does (cut short or damaged)"},
        LogRow{"LabelInsideAnotherWord", kWavHead + "metadata : 9600 (should be 4956)\nEnd\n",
               kWav16, 2478, std::nullopt},
        LogRow{"NumberOfNineteenDigits",
               kWavHead + "data : 1234567890123456789 (should be 4956)\nEnd\n", kWav16, 2478,
               std::nullopt},
        LogRow{"NoDataChunk", kWavHead + "End\n", kWav16, 0, std::nullopt},
        LogRow{"FlacTellsNothing", "File : f.flac\n", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 10,
               std::nullopt}),
    test_frames::RowName());

} // namespace
