#pragma once

#include "OculantModel/Settings/SettingsPage.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

// What the settings window's page area is built for: the page and the sheet epoch. A change of
// either rebuilds the page area, which discards every page-local state.
struct PageIdentity {
    std::optional<SettingsPage> page;
    int epoch = 0;

    friend bool operator==(const PageIdentity&, const PageIdentity&) = default;
};

struct PageIdentityHash {
    std::size_t operator()(const PageIdentity& identity) const {
        // A presence marker, the page's raw value when there is one, then the epoch.
        std::size_t hash = std::hash<int>{}(identity.page ? 1 : 0);
        auto combine = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
        if (identity.page)
            combine(std::hash<std::string_view>{}(rawValue(*identity.page)));
        combine(std::hash<int>{}(identity.epoch));
        return hash;
    }
};

} // namespace oculant
