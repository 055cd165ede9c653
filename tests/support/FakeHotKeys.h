#pragma once

#include "OculantServices/Shortcuts/HotKeyRegistering.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace oculant::test {

// A desktop's hot-key registration that keeps what it holds, counts the calls, refuses the
// combinations a test names, and presses keys on request.
class FakeHotKeys final : public HotKeyRegistering {
public:
    using Combination = std::pair<std::int64_t, std::int64_t>; // key code, Carbon modifiers

    // What the fake's owner may still look at after handing it over.
    struct Record {
        bool available = true;
        std::set<Combination> refused;
        std::map<std::uint32_t, Combination> registered;
        int registrations = 0;
        int unregistrations = 0;
        std::function<void(std::uint32_t)> handler;
    };

    explicit FakeHotKeys(std::shared_ptr<Record> record = std::make_shared<Record>()) : m_record(std::move(record)) {}

    bool available() const override { return m_record->available; }
    std::string unavailableReason() const override { return "no key grabs here"; }
    void installHandler(std::function<void(std::uint32_t)> handler) override { m_record->handler = std::move(handler); }
    void removeHandler() override { m_record->handler = nullptr; }
    bool hasHandler() const override { return static_cast<bool>(m_record->handler); }
    Status registerHotKey(std::int64_t keyCode, std::int64_t modifiers, std::uint32_t id) override {
        ++m_record->registrations;
        if (!m_record->available || m_record->refused.contains({keyCode, modifiers}))
            return 10;
        m_record->registered[id] = {keyCode, modifiers};
        return registered;
    }
    void unregisterHotKey(std::uint32_t id) override {
        ++m_record->unregistrations;
        m_record->registered.erase(id);
    }

    const std::shared_ptr<Record>& record() const { return m_record; }

private:
    std::shared_ptr<Record> m_record;
};

// Presses a registered combination as the desktop would: false when nothing holds it.
inline bool press(FakeHotKeys::Record& record, std::int64_t keyCode, std::int64_t modifiers) {
    for (const auto& [id, combination] : record.registered)
        if (combination == FakeHotKeys::Combination{keyCode, modifiers} && record.handler) {
            const auto handler = record.handler;
            handler(id);
            return true;
        }
    return false;
}

} // namespace oculant::test
