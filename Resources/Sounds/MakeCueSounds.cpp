// Writes the built-in cue sounds into the folder named by its one argument: awake.wav (a hold
// starts: two rising notes), rest.wav (a hold ends: the same notes falling), extend.wav (a hold
// is extended: one short double tap) and alert.wav (the closed-lid warning: a bright, buzzier
// two-tone call unlike the others). 16-bit mono PCM at 44,100 Hz, each well under a second.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44'100;

struct Note {
    double frequency; // Hz
    double start;     // seconds
    double length;    // seconds
    double overtone;  // share of the octave above, 0 to 1
};

std::vector<double> render(const std::vector<Note>& notes, double seconds) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate), 0.0);
    for (const Note& note : notes) {
        const auto first = static_cast<std::size_t>(note.start * rate);
        const auto count = static_cast<std::size_t>(note.length * rate);
        for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            // A quick attack and an exponential fall, so nothing clicks.
            const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 6.0 / note.length);
            const double phase = 2 * std::numbers::pi * note.frequency * t;
            samples[first + i] += envelope * ((1 - note.overtone) * std::sin(phase) + note.overtone * std::sin(2 * phase));
        }
    }
    return samples;
}

void put(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool writeWave(const std::filesystem::path& path, const std::vector<double>& samples) {
    std::string data;
    for (const double sample : samples) {
        const double clipped = std::max(-1.0, std::min(1.0, sample * 0.45));
        put(data, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(clipped * 32767))), 2);
    }
    std::string out = "RIFF";
    put(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);        // integer PCM
    put(out, 1, 2);        // mono
    put(out, rate, 4);
    put(out, rate * 2, 4); // bytes per second
    put(out, 2, 2);        // bytes per frame
    put(out, 16, 2);       // bits per sample
    out += "data";
    put(out, static_cast<std::uint32_t>(data.size()), 4);
    out += data;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeCueSounds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const struct {
        const char* name;
        std::vector<Note> notes;
        double seconds;
    } sounds[] = {
        {"awake.wav", {{659.25, 0.0, 0.22, 0.2}, {880.0, 0.12, 0.35, 0.2}}, 0.5},
        {"rest.wav", {{880.0, 0.0, 0.22, 0.2}, {659.25, 0.12, 0.35, 0.2}}, 0.5},
        {"extend.wav", {{1046.5, 0.0, 0.08, 0.1}, {1046.5, 0.11, 0.12, 0.1}}, 0.25},
        {"alert.wav", {{1318.5, 0.0, 0.14, 0.6}, {987.77, 0.15, 0.14, 0.6}, {1318.5, 0.30, 0.2, 0.6}}, 0.55},
    };
    for (const auto& sound : sounds) {
        if (!writeWave(folder / sound.name, render(sound.notes, sound.seconds))) {
            std::fprintf(stderr, "MakeCueSounds: cannot write %s\n", (folder / sound.name).c_str());
            return 1;
        }
    }
    return 0;
}
