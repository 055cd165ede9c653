#pragma once

#include "support/PrivateBus.h"

namespace oculant::test {

// The desktop's notification server on a private bus (tests/fakes/FakeNotificationServer.cpp),
// with the calls it received, one line each (see the program for their fields).
class FakeNotificationServer : public FakeBusProgram {
  public:
    explicit FakeNotificationServer(const PrivateBus& bus) : FakeBusProgram(bus, "FakeNotificationServer", {}) {}

    // The calls of `method`.
    std::vector<std::string> callsOf(const std::string& method) const {
        auto lines = records();
        std::erase_if(lines, [&](const std::string& line) { return line != method && line.rfind(method + "\t", 0) != 0; });
        return lines;
    }
};

} // namespace oculant::test
