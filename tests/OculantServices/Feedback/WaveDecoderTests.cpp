/*
 * Tests WaveDecoder on RIFF WAVE bytes built by the WaveFile test helper. `header` reads the
 * format and the extent of the data chunk, which gives a frame count and an optional duration.
 * `decode` also turns the samples into interleaved floats. The cases cover each supported integer
 * and float sample layout, chunks skipped before the data, a data chunk cut short, a zero rate or
 * channel count, inputs both calls must refuse, and float samples outside the normal range.
 */
#include "OculantServices/Feedback/WaveDecoder.h"

#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

using namespace oculant;
using oculant::test::WaveFile;

namespace {

// Gives the float's exact bit pattern as the four bytes put32 writes, so float samples, NaN and
// infinity included, can be spelt precisely in the data.
std::string floatBytes(float value) {
    std::string out;
    WaveFile::put32(out, std::bit_cast<std::uint32_t>(value));
    return out;
}

} // namespace

TEST(WaveDecoder, DecodesEverySupportedSampleFormat) {
    struct Case {
        const char* name;
        std::uint16_t tag, bits, subFormat;
        // Two samples at two channels make exactly one frame, which every case checks below.
        std::string data; // two samples
        float first, second;
    };
    const Case cases[] = {
        {"8-bit unsigned", 1, 8, 1, std::string("\x80\xC0", 2), 0.0f, 0.5f},
        {"16-bit", 1, 16, 1, std::string("\x00\x40\x00\x80", 4), 0.5f, -1.0f},
        {"24-bit", 1, 24, 1, std::string("\x00\x00\xC0\xFF\xFF\x7F", 6), -0.5f, 8388607.0f / 8388608.0f},
        {"32-bit", 1, 32, 1, std::string("\x00\x00\x00\x40\x00\x00\x00\xC0", 8), 0.5f, -0.5f},
        {"float", 3, 32, 1, floatBytes(0.25f) + floatBytes(-0.75f), 0.25f, -0.75f},
        {"extensible PCM", 0xFFFE, 16, 1, std::string("\x00\x40\x00\xC0", 4), 0.5f, -0.5f},
        {"extensible float", 0xFFFE, 32, 3, floatBytes(0.125f) + floatBytes(1.0f), 0.125f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the format tag, bit depth, data and sub-format vary; two channels at 44100 Hz are
        // fixed, so the checks after it are the same for every case.
        const auto wave = WaveDecoder::decode(WaveFile::make(c.tag, 2, 44100, c.bits, c.data, c.subFormat).bytes());
        // ASSERT ends this case before the empty optional could be dereferenced.
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->channels, 2);
        EXPECT_EQ(wave->sampleRate, 44100u);
        ASSERT_EQ(wave->samples.size(), 2u);
        // frameCount is the sample count over the channel count: 2 / 2 = 1.
        EXPECT_EQ(wave->frameCount(), 1u);
        EXPECT_FLOAT_EQ(wave->samples[0], c.first);
        EXPECT_FLOAT_EQ(wave->samples[1], c.second);
    }
}

TEST(WaveDecoder, DurationComesFromTheDataChunkAndTheRate) {
    // 20000 frames over 2.5 seconds means the helper's silence runs at 8000 frames a second.
    const auto header = WaveDecoder::header(WaveFile::silence(2.5));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frameCount(), 20000u);
    EXPECT_DOUBLE_EQ(*header->duration(), 2.5);

    // Chunks before the data (an odd-sized one is padded) are skipped.
    WaveFile withList = WaveFile::make(1, 1, 8000, 16, std::string(16000, '\0'));
    // The LIST chunk declares 3 bytes and is followed by one pad byte, 12 bytes in all; the
    // decoder must step over the pad to land on the data chunk.
    withList.extraChunks = std::string("LIST\x03\x00\x00\x00" "abc\x00", 12);
    // 16000 bytes of 16-bit mono are 8000 frames, which is one second at 8000 Hz, so the pad was
    // honoured.
    EXPECT_DOUBLE_EQ(*WaveDecoder::header(withList.bytes())->duration(), 1.0);

    // A data chunk that claims more than the file holds counts what is there, whole frames only.
    std::string truncated = WaveFile::silence(1.0);
    truncated.resize(truncated.size() - 1001);
    const auto cut = WaveDecoder::header(truncated);
    ASSERT_TRUE(cut);
    // At two bytes a frame, dropping 1001 bytes removes 500 whole frames and half of one more. The
    // partial frame is not counted, so 8000 - 501 frames remain.
    EXPECT_EQ(cut->frameCount(), 8000u - 501u);
}

TEST(WaveDecoder, NoRateOrNoChannelsHasNoFiniteDuration) {
    // A zero channel count, a zero rate, or both.
    for (const auto& [channels, rate] : {std::pair<std::uint16_t, std::uint32_t>{0, 8000}, {1, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << channels << " channels at " << rate);
        const WaveFile file = WaveFile::make(1, channels, rate, 16, std::string(800, '\0'));
        const auto header = WaveDecoder::header(file.bytes());
        ASSERT_TRUE(header);
        // header still succeeds, since the chunks themselves are well formed, but it has no
        // duration to give; decode refuses the same bytes outright.
        EXPECT_FALSE(header->duration());
        EXPECT_FALSE(WaveDecoder::decode(file.bytes()));
    }
}

TEST(WaveDecoder, RefusesWhatItCannotRead) {
    const std::string good = WaveFile::silence(0.1);
    std::string rifx = good;
    // The big-endian RIFX magic replaces RIFF; the decoder does not read it.
    rifx.replace(0, 4, "RIFX");
    std::string noFormat = good;
    // Offset 12 is the first chunk id after the 12-byte RIFF header, which is the format chunk in
    // the helper's layout.
    noFormat.replace(12, 4, "junk");
    std::string hugeFormat = good;
    // Offset 16 is that chunk's size field, set here far past the end of the file.
    hugeFormat.replace(16, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    // The 36-byte prefix is the RIFF header plus a 16-byte format chunk with no data chunk after
    // it. Each case must fail in both calls.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not audio", "just some text that is long enough"},
        {"big-endian", rifx},
        {"header only", good.substr(0, 36)},
        {"no format chunk before data", noFormat},
        {"format chunk beyond the file", hugeFormat},
        {"compressed (ADPCM)", WaveFile::make(2, 1, 8000, 16, "abcd").bytes()},
        {"12-bit PCM", WaveFile::make(1, 1, 8000, 12, "abcd").bytes()},
        {"64-bit float", WaveFile::make(3, 1, 8000, 64, std::string(16, '\0')).bytes()},
        {"extensible mu-law", WaveFile::make(0xFFFE, 1, 8000, 8, "ab", 7).bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WaveDecoder::header(c.bytes));
        EXPECT_FALSE(WaveDecoder::decode(c.bytes));
    }
}

TEST(WaveDecoder, NonFiniteAndOutOfRangeFloatsAreTamed) {
    // The inputs are NaN, positive infinity and a value below -1.
    const std::string data = floatBytes(std::numeric_limits<float>::quiet_NaN()) +
                             floatBytes(std::numeric_limits<float>::infinity()) + floatBytes(-4.0f);
    const auto wave = WaveDecoder::decode(WaveFile::make(3, 1, 8000, 32, data).bytes());
    ASSERT_TRUE(wave);
    // Non-finite samples become silence, and out-of-range ones are clamped to the nearest bound,
    // so -4 becomes -1.
    EXPECT_EQ(wave->samples, (std::vector<float>{0.0f, 0.0f, -1.0f}));
}
