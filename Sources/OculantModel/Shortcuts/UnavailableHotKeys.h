/*
 * Stands in for HotKeyRegistering where no keys can be grabbed: it reports itself unavailable with
 * the reason it was given and refuses every registration. It still keeps an installed handler, so
 * hasHandler follows installHandler and removeHandler, but nothing here ever calls that handler.
 */
#pragma once

#include "OculantServices/Shortcuts/HotKeyRegistering.h"

#include <utility>

namespace oculant {

// Where the desktop lets no application grab keys: every registration is refused.
class UnavailableHotKeys final : public HotKeyRegistering {
public:
    explicit UnavailableHotKeys(std::string reason) : m_reason(std::move(reason)) {}

    bool available() const override { return false; }
    std::string unavailableReason() const override { return m_reason; }
    void installHandler(std::function<void(std::uint32_t)> handler) override { m_handler = std::move(handler); }
    void removeHandler() override { m_handler = nullptr; }
    bool hasHandler() const override { return static_cast<bool>(m_handler); }
    // Every argument is ignored.
    Status registerHotKey(std::int64_t, std::int64_t, std::uint32_t) override { return unavailable; }
    // Nothing was ever registered, so nothing is undone.
    void unregisterHotKey(std::uint32_t) override {}

private:
    std::string m_reason;
    std::function<void(std::uint32_t)> m_handler;
};

} // namespace oculant
