/*
 * Runs oculant-sim through the shell the way a person would, and checks its exit status, stdout
 * and stderr. init lays out default fact files. show prints every group as one sorted, indented
 * JSON object. Setters each change a single fact file. Each test takes the root either from --root
 * or from OCULANT_SIM_ROOT set through ScopedEnvironment. Exit status 1 means the Mac refused the
 * change or is missing or broken, 2 means the command line was wrong, and every failure message
 * starts with "oculant-sim: ". Step tables run in order, and a refused step expects the file it
 * touches to be unchanged.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <array>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace oculant;
using oculant::test::ScopedEnvironment;
using oculant::test::TempDir;

namespace {

// status stays -1 when the shell could not be started or the child did not exit normally.
struct SimRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built oculant-sim through the shell, as a person would.
SimRun sim(const std::string& arguments, const TempDir& scratch) {
    // OCULANT_TEST_BUILD_DIR is supplied when the test is compiled.
    const std::filesystem::path buildDir = OCULANT_TEST_BUILD_DIR;
    const std::string program = (buildDir / "bin/oculant-sim").string();
    const auto errFile = scratch / "stderr.txt";
    // The program path is single-quoted against spaces. arguments goes to the shell as it is, so
    // callers quote their own values, as the tests do with root paths. stderr is redirected to a
    // file because popen captures only stdout.
    const std::string command = "'" + program + "' " + arguments + " 2>'" + errFile.string() + "'";
    SimRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // Both out and err stay empty, and status stays -1.
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    // fread returns 0 at end of stream, which ends the loop; each chunk is appended by its real
    // length.
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.out.append(buffer.data(), n);
    // pclose waits for the child and returns its wait status rather than its exit code.
    const int status = ::pclose(pipe);
    // WEXITSTATUS means something only for a normal exit; death by a signal is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose, once the child has finished writing its error file.
    run.err = test::readFile(errFile);
    return run;
}

} // namespace

TEST(OculantSim, InitLaysOutDefaultFactsThatShowPrints) {
    TempDir scratch;
    ScopedEnvironment env;
    // Without the variable, only the path given to init decides where the Mac goes.
    env.unset("OCULANT_SIM_ROOT");
    const auto root = scratch / "mac";

    const SimRun init = sim("init '" + root.string() + "'", scratch);
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "facts/power-source.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "facts/low-power-mode.json"));

    const SimRun show = sim("--root '" + root.string() + "' show", scratch);
    ASSERT_EQ(show.status, 0) << show.err;
    // show sorts keys, indents by two spaces, separates keys with " : " and ends with a line feed.
    // The default power source is AC with no battery.
    EXPECT_EQ(show.out, "{\n"
                        "  \"account\" : {\n"
                        "    \"administrator\" : true\n"
                        "  },\n"
                        "  \"commands\" : {\n"
                        "    \"pmset\" : {\n"
                        "      \"fail\" : null,\n"
                        "      \"hang\" : false,\n"
                        "      \"stuck\" : false\n"
                        "    },\n"
                        "    \"sudo\" : {\n"
                        "      \"fail\" : null,\n"
                        "      \"hang\" : false\n"
                        "    }\n"
                        "  },\n"
                        "  \"file-owners\" : {},\n"
                        "  \"lid\" : {\n"
                        "    \"closed\" : false\n"
                        "  },\n"
                        "  \"low-power-mode\" : {\n"
                        "    \"enabled\" : false\n"
                        "  },\n"
                        "  \"power-source\" : {\n"
                        "    \"battery\" : null,\n"
                        "    \"source\" : \"ac\"\n"
                        "  },\n"
                        "  \"sleep-requests\" : {\n"
                        "    \"count\" : 0,\n"
                        "    \"refuse\" : null\n"
                        "  },\n"
                        "  \"sleep-setting\" : {\n"
                        "    \"SleepDisabled\" : {\n"
                        "      \"effective\" : false,\n"
                        "      \"stored\" : false\n"
                        "    }\n"
                        "  },\n"
                        "  \"thermal\" : {\n"
                        "    \"state\" : \"nominal\"\n"
                        "  },\n"
                        "  \"usb-devices\" : {\n"
                        "    \"devices\" : []\n"
                        "  }\n"
                        "}\n");
}

TEST(OculantSim, SettersChangeThePowerFacts) {
    TempDir scratch;
    ScopedEnvironment env;
    const auto root = scratch / "mac";
    ASSERT_EQ(sim("init '" + root.string() + "'", scratch).status, 0);
    // From here on, commands name no root; the variable picks the Mac.
    env.set("OCULANT_SIM_ROOT", root.string());

    struct Step {
        const char* arguments;
        int status;
        const char* powerSource; // the file's compact JSON afterwards
    };
    // power battery is refused with 1 while there is no battery. battery N adds a battery that is
    // not charging and leaves the source alone. charging is allowed only on AC, and switching to
    // battery turns charging off. 101 and -1 are outside 0 to 100 and exit 2, as does an unknown
    // source. battery none drops the battery and puts the source back to AC, after which charging
    // is refused again.
    const Step steps[] = {
        {"power battery", 1, R"({"battery":null,"source":"ac"})"},
        {"battery 42", 0, R"({"battery":{"charging":false,"percent":42},"source":"ac"})"},
        {"charging on", 0, R"({"battery":{"charging":true,"percent":42},"source":"ac"})"},
        {"power battery", 0, R"({"battery":{"charging":false,"percent":42},"source":"battery"})"},
        {"charging on", 1, R"({"battery":{"charging":false,"percent":42},"source":"battery"})"},
        {"battery 7", 0, R"({"battery":{"charging":false,"percent":7},"source":"battery"})"},
        {"battery 101", 2, R"({"battery":{"charging":false,"percent":7},"source":"battery"})"},
        {"battery -1", 2, R"({"battery":{"charging":false,"percent":7},"source":"battery"})"},
        {"power solar", 2, R"({"battery":{"charging":false,"percent":7},"source":"battery"})"},
        {"battery none", 0, R"({"battery":null,"source":"ac"})"},
        {"charging off", 1, R"({"battery":null,"source":"ac"})"},
    };
    for (const auto& step : steps) {
        const SimRun run = sim(step.arguments, scratch);
        EXPECT_EQ(run.status, step.status) << step.arguments << ": " << run.err;
        if (step.status != 0) {
            // rfind at position 0 matches only at the very start, so this checks the prefix.
            EXPECT_EQ(run.err.rfind("oculant-sim: ", 0), 0u) << step.arguments;
        }
        const JSON file = parseJSON(test::readFile(root / "facts/power-source.json"));
        EXPECT_EQ(writeJSON(file, {.sortKeys = true}), step.powerSource) << step.arguments;
    }

    ASSERT_EQ(sim("low-power-mode on", scratch).status, 0);
    // Compares parsed values, so the file's spacing and key order don't matter.
    EXPECT_EQ(parseJSON(test::readFile(root / "facts/low-power-mode.json")),
              JSON::parse(R"({"enabled": true})"));
    // A word other than on or off is a usage error, not a refusal.
    EXPECT_EQ(sim("low-power-mode maybe", scratch).status, 2);
}

TEST(OculantSim, ExplainsAMissingOrBrokenSimulatedMac) {
    TempDir scratch;
    ScopedEnvironment env;
    env.unset("OCULANT_SIM_ROOT");

    SimRun run = sim("show", scratch);
    // With neither the variable nor --root there is no Mac, and this exits 1, not 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "oculant-sim: No simulated Mac: set OCULANT_SIM_ROOT or pass --root ROOT.\n");

    const auto root = scratch / "empty";
    // A directory that exists but was never laid out by init is refused, and the message names the
    // init command that would fix it.
    std::filesystem::create_directory(root);
    run = sim("--root '" + root.string() + "' battery 50", scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "oculant-sim: " + root.string() +
                           " isn't a simulated Mac; lay one out with oculant-sim init " + root.string() +
                           ".\n");

    ASSERT_EQ(sim("init '" + root.string() + "'", scratch).status, 0);
    // Dropping the battery key breaks the file, because decoding demands every key.
    test::writeFile(root / "facts/power-source.json", R"({"source": "ac"})");
    run = sim("--root '" + root.string() + "' show", scratch);
    EXPECT_EQ(run.status, 1);
    // show still prints the other groups, writes null for the broken one, names it on stderr and
    // exits 1.
    EXPECT_NE(run.out.find("\"power-source\" : null"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "oculant-sim: facts/power-source.json isn't valid: Missing key \"battery\".\n");
    EXPECT_EQ(sim("--root '" + root.string() + "' battery 50", scratch).status, 1)
        << "a broken file is not overwritten";

    run = sim("frobnicate", scratch);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Usage: oculant-sim"), std::string::npos);
    // init without a path is a usage error.
    EXPECT_EQ(sim("init", scratch).status, 2);
}

TEST(OculantSim, AudioAndUSBVerbs) {
    TempDir scratch;
    ScopedEnvironment env;
    const auto root = scratch / "mac";
    ASSERT_EQ(sim("init '" + root.string() + "'", scratch).status, 0);
    env.set("OCULANT_SIM_ROOT", root.string());
    // init writes no audio fact; the first successful audio verb creates the file.
    EXPECT_FALSE(std::filesystem::exists(root / "facts/audio-output.json"));

    struct Step {
        const char* arguments;
        int status;
        const char* file;  // the fact file
        const char* after; // its compact JSON afterwards
    };
    // default needs a device that exists and has output; an --input-only device has output false
    // and a null name. restart only counts. Removing the default device also clears default. usb
    // attach takes two four-digit hex ids and stores them as numbers: 046d is 4·256 + 6·16 + 13 =
    // 1133, and c52b is 50475. Detaching with a --serial must match the stored serial. Three hex
    // digits, a non-hex digit, --name without a value, --name on detach and an unknown verb all
    // exit 2.
    const Step steps[] = {
        {"audio default speakers", 1, "audio-output", nullptr},
        {"audio add speakers --name 'Speakers 2'", 0, "audio-output",
         R"({"default":null,"devices":[{"name":"Speakers 2","output":true,"uid":"speakers"}],"restarts":0})"},
        {"audio add mic --input-only", 0, "audio-output",
         R"({"default":null,"devices":[{"name":"Speakers 2","output":true,"uid":"speakers"},)"
         R"({"name":null,"output":false,"uid":"mic"}],"restarts":0})"},
        {"audio default mic", 1, "audio-output", nullptr},
        {"audio default speakers", 0, "audio-output",
         R"({"default":"speakers","devices":[{"name":"Speakers 2","output":true,"uid":"speakers"},)"
         R"({"name":null,"output":false,"uid":"mic"}],"restarts":0})"},
        {"audio restart", 0, "audio-output",
         R"({"default":"speakers","devices":[{"name":"Speakers 2","output":true,"uid":"speakers"},)"
         R"({"name":null,"output":false,"uid":"mic"}],"restarts":1})"},
        {"audio remove speakers", 0, "audio-output",
         R"({"default":null,"devices":[{"name":null,"output":false,"uid":"mic"}],"restarts":1})"},
        {"audio remove speakers", 1, "audio-output", nullptr},
        {"audio add", 2, "audio-output", nullptr},
        {"audio restart now", 2, "audio-output", nullptr},
        {"audio add x --colour red", 2, "audio-output", nullptr},
        {"usb attach 046d:c52b --serial ABC --name 'USB Receiver'", 0, "usb-devices",
         R"({"devices":[{"idProduct":50475,"idVendor":1133,"kUSBProductString":"USB Receiver",)"
         R"("kUSBSerialNumberString":"ABC"}]})"},
        {"usb attach 0781:5581", 0, "usb-devices",
         R"({"devices":[{"idProduct":50475,"idVendor":1133,"kUSBProductString":"USB Receiver",)"
         R"("kUSBSerialNumberString":"ABC"},{"idProduct":21889,"idVendor":1921}]})"},
        {"usb detach 046d:c52b --serial OTHER", 1, "usb-devices", nullptr},
        {"usb detach 046d:c52b --serial ABC", 0, "usb-devices", R"({"devices":[{"idProduct":21889,"idVendor":1921}]})"},
        {"usb detach 0781:5581", 0, "usb-devices", R"({"devices":[]})"},
        {"usb attach 46d:c52b", 2, "usb-devices", nullptr},
        {"usb attach 046d:c52g", 2, "usb-devices", nullptr},
        {"usb attach 046d:c52b --name", 2, "usb-devices", nullptr},
        {"usb detach 046d:c52b --name X", 2, "usb-devices", nullptr},
        {"usb plug 046d:c52b", 2, "usb-devices", nullptr},
    };
    // Each file's compact JSON before the steps ("" while it does not exist).
    std::map<std::string, std::string> last{{"audio-output", ""}, {"usb-devices", R"({"devices":[]})"}};
    // Steps depend on one another: each starts from the files the step before left.
    for (const auto& step : steps) {
        const SimRun run = sim(step.arguments, scratch);
        EXPECT_EQ(run.status, step.status) << step.arguments << ": " << run.err;
        const auto file = root / "facts" / (std::string(step.file) + ".json");
        // A file that does not exist compares as "", matching the audio group's starting entry.
        const std::string now =
            std::filesystem::exists(file) ? writeJSON(parseJSON(test::readFile(file)), {.sortKeys = true}) : "";
        // A refused change leaves the file as it was.
        EXPECT_EQ(now, step.after ? std::string(step.after) : last[step.file]) << step.arguments;
        // Keeps what is there now, so the next refused step expects this state.
        last[step.file] = now;
    }
}
