#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace oculant::test {

// A dbus-daemon of the test's own, listening in a temporary folder with a policy that lets
// anything be owned and sent; ended, by its pid, with the object. The power-lock tests start
// one for the session and one standing in for the system bus, never touching the host's.
class PrivateBus {
  public:
    PrivateBus() {
        const auto socket = m_directory / "bus";
        m_address = "unix:path=" + socket.string();
        writeFile(m_directory / "bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n"
                  "  <type>session</type>\n"
                  "  <listen>" + m_address + "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow user=\"*\"/>\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
        // The daemon prints its address once it listens; its socket file comes a moment before
        // that, when a client connecting would still be refused.
        m_daemon = std::make_unique<Subprocess>("/usr/bin/dbus-daemon",
                                                std::vector<std::string>{"--nofork", "--nosyslog", "--print-address=1",
                                                                         "--config-file=" +
                                                                             (m_directory / "bus.conf").string()},
                                                environmentWith({}));
        if (!waitFor([&] { return m_daemon->standardOutput().find('\n') != std::string::npos; }, 10))
            throw std::runtime_error("dbus-daemon did not start: " + m_daemon->standardError());
    }

    const std::string& address() const { return m_address; }
    pid_t pid() const { return m_daemon->pid(); }

  private:
    TempDir m_directory;
    std::string m_address;
    std::unique_ptr<Subprocess> m_daemon;
};

// A fake service program of tests/fakes on a private bus, started with `--address`, `--record`
// and `--ready` and the given options; ended, by its pid, with the object. It appends one line
// per event to its record.
class FakeBusProgram {
  public:
    FakeBusProgram(const PrivateBus& bus, const std::string& name, std::vector<std::string> options) {
        const std::vector<std::string> base{"--address", bus.address(), "--record", (m_directory / "record").string(),
                                            "--ready", (m_directory / "ready").string()};
        options.insert(options.begin(), base.begin(), base.end());
        m_process = std::make_unique<Subprocess>(std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin" / name, options,
                                                 environmentWith({}));
        if (!waitFor([&] { return std::filesystem::exists(m_directory / "ready"); }, 30))
            throw std::runtime_error(name + " did not start: " + m_process->standardError());
    }

    // The lines recorded so far.
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(m_directory / "record"))
            return lines;
        const std::string text = readFile(m_directory / "record");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

  private:
    TempDir m_directory;
    std::unique_ptr<Subprocess> m_process;
};

// The stand-in for logind and the desktop's inhibitor services (tests/fakes), on a private
// bus, with the events it recorded (see the program for their lines).
class FakeInhibitService : public FakeBusProgram {
  public:
    FakeInhibitService(const PrivateBus& bus, std::vector<std::string> options)
        : FakeBusProgram(bus, "FakeInhibitService", std::move(options)) {}

    std::vector<std::string> events() const { return records(); }
    // The events that start with `prefix`.
    std::vector<std::string> eventsStarting(const std::string& prefix) const {
        auto lines = events();
        std::erase_if(lines, [&](const std::string& line) { return line.rfind(prefix, 0) != 0; });
        return lines;
    }
    bool waitForEvent(const std::string& prefix, double seconds = 10) const {
        return waitFor([&] { return !eventsStarting(prefix).empty(); }, seconds);
    }
};

} // namespace oculant::test
