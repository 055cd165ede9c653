#pragma once

#include "OculantServices/Bluetooth/BluetoothAuthorizationSource.h"
#include "OculantServices/Bluetooth/BluetoothSession.h"
#include "OculantServices/WiFi/WiFiAuthorizationSource.h"
#include "OculantControl/Protocol/InputError.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace oculant::test {

// The location authorisation as a test sets it; `report` is the platform's change notice.
class FakeWiFiAuthorization final : public WiFiAuthorizationSource {
  public:
    WiFiPermission current = WiFiPermission::notDetermined;
    int requests = 0;

    WiFiPermission permission() override { return current; }
    void requestAuthorization() override { ++requests; }
    void report(WiFiPermission permission) {
        current = permission;
        if (changed)
            changed();
    }
};

// The Bluetooth authorisation and radio as a test sets them, with the central manager's life:
// without a manager the state reads as not yet reported (0).
class FakeBluetoothAuthorization final : public BluetoothAuthorizationSource {
  public:
    std::int64_t authorization = 0;
    std::int64_t state = 5;
    bool manager = false;
    int managersMade = 0;

    BluetoothStatus status() override { return bluetoothStatus(authorization, manager ? state : 0); }
    void activate() override {
        if (authorization == 1 || authorization == 2) {
            deactivate();
            return;
        }
        if (authorization == 3 && !manager)
            make();
    }
    void createManager() override {
        if (!manager)
            make();
    }
    void deactivate() override { manager = false; }
    // The platform reports a change (the user decided, the radio changed).
    void report(std::int64_t newAuthorization, std::int64_t newState) {
        authorization = newAuthorization;
        state = newState;
        if (changed)
            changed();
    }

  private:
    void make() {
        manager = true;
        ++managersMade;
    }
};

// A connection session whose start can fail and whose devices a test sets. It keeps every
// signal it was given, so a test can deliver one late, after the session stopped.
class FakeBluetoothSession final : public BluetoothSession {
  public:
    bool failStart = false;
    std::optional<std::vector<NativeBluetoothDevice>> devices = std::vector<NativeBluetoothDevice>{};
    bool started = false;
    int stops = 0;
    std::vector<std::function<void()>> givenSignals;

    void start(std::function<void()> signal) override {
        stop();
        if (failStart)
            throw InputError("Bluetooth device monitoring isn't available. Check access and try again.");
        givenSignals.push_back(std::move(signal));
        started = true;
    }
    std::optional<std::vector<NativeBluetoothDevice>> read() override {
        return started ? devices : std::nullopt;
    }
    void stop() override {
        started = false;
        ++stops;
    }
    // A connection notice, delivered with the latest signal (even after a stop).
    void signal() const {
        if (!givenSignals.empty())
            givenSignals.back()();
    }
};

// Makes fake sessions and keeps them; the next one fails to start while `failStarts` says so.
struct FakeBluetoothSessions {
    bool failStarts = false;
    std::vector<std::shared_ptr<FakeBluetoothSession>> made;
    std::optional<std::vector<NativeBluetoothDevice>> devices = std::vector<NativeBluetoothDevice>{};

    std::shared_ptr<BluetoothSession> make() {
        auto session = std::make_shared<FakeBluetoothSession>();
        session->failStart = failStarts;
        session->devices = devices;
        made.push_back(session);
        return session;
    }
};

} // namespace oculant::test
