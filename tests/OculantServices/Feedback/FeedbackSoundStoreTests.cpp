/*
 * Tests FeedbackSoundStore's three jobs. It reads a chosen file through readInput. It saves audio
 * bytes under a fresh id in a private sounds folder below the state directory. It reads built-in
 * sounds from the bundle's Sounds folder. Refusals come back as an InputError sentence and
 * file-system failures as FileError. The outcome helper folds both into one string, so each case
 * table compares a single expected text. WAV bytes come from the support WaveFile builder.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"
#include "OculantPlatform/Foundation/Files.h"

#include "support/TempDir.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// What a call says: its result, the refusal's sentence or "FileError".
template <typename Call>
std::string outcome(Call&& call) {
    // Any exception other than these two escapes the helper and fails the test on its own.
    try {
        return call();
    } catch (const InputError& error) {
        return error.what();
    } catch (const FileError&) {
        return "FileError";
    }
}

// A WAV file of `frames` silent frames.
std::string wave(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t frames,
                 std::uint16_t subFormat = 1) {
    // bits / 8 uses integer division, so a 12-bit request still gets 1 byte per sample of data.
    return WaveFile::make(tag, channels, rate, bits, std::string(frames * channels * (bits / 8u), '\0'), subFormat)
        .bytes();
}

// The largest file the store takes: 2,000,000 bytes that play for just under 10 seconds.
std::string largestSound() {
    // 1,999,956 mono 8-bit frames plus the 44-byte header make exactly 2,000,000 bytes. At 200,000
    // Hz they play for 9.99978 s.
    return wave(1, 1, 200'000, 8, 2'000'000 - 44);
}

// A tenth of a second whose data chunk claims far more bytes than the file holds.
std::string overstatedSound() {
    std::string bytes = wave(1, 1, 8000, 16, 800);
    // Offset 40 is the data chunk's size field in the standard 44-byte WAV header. Setting all its
    // bytes raises the claimed size far past the 1,600 bytes actually present.
    bytes.replace(40, 4, "\xFF\xFF\xFF\xFF");
    return bytes;
}

} // namespace

TEST(FeedbackSoundStore, ReadsOnlyRegularFilesOfOneToTwoMillionBytes) {
    TempDir dir;
    writeFile(dir / "exact.wav", largestSound());
    // 2,000,001 bytes is one over the limit. The empty file below is refused with the same
    // sentence, so the accepted size runs from 1 to 2,000,000 bytes.
    writeFile(dir / "over.wav", std::string(2'000'001, 'x'));
    writeFile(dir / "empty.wav", "");
    // The link points at a valid file but is still refused, so links are not followed.
    std::filesystem::create_symlink(dir / "exact.wav", dir / "link.wav");
    std::filesystem::create_directory(dir / "folder.wav");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);

    const struct {
        std::filesystem::path path;
        std::string expected;
    } cases[] = {
        {dir / "exact.wav", "2000000 bytes"},
        {dir / "over.wav", "Choose a sound up to 2 MB."},
        {dir / "empty.wav", "Choose a sound up to 2 MB."},
        {dir / "link.wav", "Choose a regular audio file."},
        {dir / "folder.wav", "Choose a regular audio file."},
        // Opened without waiting for a writer, and refused.
        {dir / "pipe.wav", "Choose a regular audio file."},
        {"relative.wav", "Choose a regular audio file."},
        {dir / "missing.wav", "FileError"},
    };
    // A missing file is a FileError rather than a refusal sentence, which lets callers tell "not
    // allowed" apart from "couldn't read".
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return std::to_string(FeedbackSoundStore::readInput(c.path).size()) + " bytes"; }),
                  c.expected)
            << c.path;
}

TEST(FeedbackSoundStore, SavesOnlySoundsOfAtMostTenSecondsAndTwoMillionBytes) {
    TempDir state;
    // The store takes the state directory, where it writes sounds/, and the bundle root for
    // built-ins.
    const FeedbackSoundStore store(state.path(), state / "bundle");
    const std::string unsupported = "Choose a supported audio file up to 10 seconds long.";
    const std::string formatText = "Choose a sound of 1 to 8 channels at 8,000 to 384,000 Hz.";
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"largest", largestSound(), "saved"},
        {"ten seconds", wave(1, 1, 8000, 16, 80'000), "saved"},
        {"one frame over ten seconds", wave(1, 1, 8000, 16, 80'001), unsupported},
        {"twelve seconds", wave(1, 1, 8000, 8, 96'000), unsupported},
        {"float", wave(3, 2, 8000, 32, 800), "saved"},
        {"extensible 24-bit", wave(0xFFFE, 1, 8000, 24, 800, 1), "saved"},
        {"extensible of another kind", wave(0xFFFE, 1, 8000, 16, 800, 2), unsupported},
        {"12-bit", wave(1, 1, 8000, 12, 800), unsupported},
        {"no frames", wave(1, 1, 8000, 16, 0), unsupported},
        // Would divide by zero.
        {"rate 0", wave(1, 1, 0, 16, 800), unsupported},
        {"no channels", WaveFile::make(1, 0, 8000, 16, std::string(1600, '\0')).bytes(), unsupported},
        // A data size past the end counts the frames that are there: 0.1 s here.
        {"data size past the end", overstatedSound(), "saved"},
        {"not audio", "Not a sound at all, just some text.", unsupported},
        // Only what the player plays: 1 to 8 channels at 8,000 to 384,000 Hz.
        {"the highest rate", wave(1, 2, 384'000, 16, 3840), "saved"},
        {"eight channels", wave(1, 8, 8000, 16, 800), "saved"},
        {"4,294,967,295 Hz", wave(1, 1, 4'294'967'295u, 16, 800), formatText},
        {"384,001 Hz", wave(1, 1, 384'001, 16, 800), formatText},
        {"7,999 Hz", wave(1, 1, 7'999, 16, 800), formatText},
        {"1 Hz", wave(1, 1, 1, 16, 5), formatText},
        {"nine channels", wave(1, 9, 8000, 16, 800), formatText},
        {"65,535 channels", wave(1, 65'535, 8000, 8, 1), formatText},
        {"truncated header", wave(1, 1, 8000, 16, 800).substr(0, 30), unsupported},
        {"empty", "", "Choose a sound up to 2 MB."},
        {"over the size limit", largestSound() + "x", "Choose a sound up to 2 MB."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] {
                      store.save(c.bytes, "Chime.wav");
                      return std::string("saved");
                  }),
                  c.expected)
            << c.what;
}

TEST(FeedbackSoundStore, KeepsTheBytesPrivatelyUnderANewIdAndRemovesThem) {
    TempDir state;
    const FeedbackSoundStore store(state.path(), state / "bundle");
    const std::string bytes = WaveFile::silence(0.1);

    const FeedbackSound first = store.save(bytes, "Chime.wav");
    // An empty display name is replaced with "Custom sound".
    const FeedbackSound second = store.save(bytes, "");
    ASSERT_TRUE(first.isCustom());
    EXPECT_EQ(first.name, "Chime.wav");
    EXPECT_EQ(second.name, "Custom sound");
    EXPECT_NE(first.id, second.id) << "the same bytes twice are two files";
    // The folder is readable only by its owner and each file only by its owner, with a name made
    // from the id and a .sound suffix.
    EXPECT_EQ(modeOf(state / "sounds"), 0700u);
    EXPECT_EQ(store.file(first.id), state / "sounds" / (first.id.string() + ".sound"));
    EXPECT_EQ(modeOf(store.file(first.id)), 0600u);
    EXPECT_EQ(readFile(store.file(first.id)), bytes);
    EXPECT_EQ(store.data(first), bytes);

    // 250 characters of which the first 200 are kept; "é" is one character of two bytes.
    const std::string longName = std::string(199, 'a') + "\u00E9" + std::string(50, 'b');
    // 199 a's plus é make 200 characters but 201 bytes, and that is exactly what is kept, so the
    // cut counts characters, not bytes.
    EXPECT_EQ(store.save(bytes, longName).name, std::string(199, 'a') + "\u00E9");

    store.remove(first.id);
    EXPECT_FALSE(std::filesystem::exists(store.file(first.id)));
    // Removing twice doesn't throw, but reading a removed sound then fails with FileError.
    EXPECT_NO_THROW(store.remove(first.id)) << "a file already gone counts as removed";
    EXPECT_EQ(outcome([&] { return store.data(first); }), "FileError");
    EXPECT_EQ(store.data(second), bytes) << "other sounds are unaffected";
}

TEST(FeedbackSoundStore, ReadsBuiltInSoundsFromTheResourceBundle) {
    TempDir state;
    const FeedbackSoundStore store(state.path(), state / "bundle");
    const std::string notFound = "The sound couldn't be found.";
    // A missing built-in reports a refusal sentence, not FileError. An empty bundle path gives the
    // same result.
    EXPECT_EQ(outcome([&] { return store.data(FeedbackSound::awake()); }), notFound);
    EXPECT_EQ(outcome([&] { return store.alertData(); }), notFound);
    EXPECT_EQ(outcome([&] { return FeedbackSoundStore(state.path(), {}).data(FeedbackSound::rest()); }), notFound)
        << "a program outside a bundle";

    const struct {
        FeedbackSound sound;
        const char* file;
    } builtIns[] = {{FeedbackSound::awake(), "awake.wav"},
                    {FeedbackSound::rest(), "rest.wav"},
                    {FeedbackSound::extended(), "extend.wav"}};
    for (const auto& builtIn : builtIns) {
        // The files hold plain text, not audio, yet data() returns them, so built-ins get the file
        // checks but not save's audio checks. extended() maps to extend.wav.
        writeFile(state / "bundle" / "Sounds" / builtIn.file, builtIn.file);
        EXPECT_EQ(store.data(builtIn.sound), builtIn.file);
    }
    writeFile(state / "bundle" / "Sounds" / "alert.wav", "alert");
    EXPECT_EQ(store.alertData(), "alert");

    // A built-in sound passes the same checks as an imported one.
    std::filesystem::remove(state / "bundle" / "Sounds" / "rest.wav");
    std::filesystem::create_symlink(state / "bundle" / "Sounds" / "awake.wav", state / "bundle" / "Sounds" / "rest.wav");
    // The link points at a readable built-in, yet it is refused just as readInput refuses links.
    EXPECT_EQ(outcome([&] { return store.data(FeedbackSound::rest()); }), "Choose a regular audio file.");
}
