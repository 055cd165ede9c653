#pragma once

#include "support/Subprocess.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace oculant::test {

// An X server of the test's own: `program` (Xvfb) on a display number it picks itself, with one
// screen of `screen` ("WIDTHxHEIGHTxDEPTH"), ended and reaped, by its pid, with the object.
class XvfbServer {
  public:
    XvfbServer(const std::filesystem::path& program, const std::string& screen)
        : m_server(program, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen}, environmentWith({})) {
        // The server prints its display number once it takes clients.
        if (waitFor([&] { return m_server.standardOutput().find('\n') != std::string::npos; }, 30))
            m_displayName = ":" + m_server.standardOutput().substr(0, m_server.standardOutput().find('\n'));
    }
    ~XvfbServer() {
        m_server.signal(SIGTERM);
        m_server.wait(30);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not come up; its standard error then says why.
    const std::string& displayName() const { return m_displayName; }
    std::string standardError() const { return m_server.standardError(); }

  private:
    Subprocess m_server;
    std::string m_displayName;
};

} // namespace oculant::test
