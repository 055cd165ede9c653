#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// Where the user can support Oculant, as the About page and the status-item menu offer it.
namespace SupportLinks {

struct Destination {
    std::string title;
    std::string url;
    friend bool operator==(const Destination&, const Destination&) = default;
};

// One run of the credits sentence; a run with a link opens it.
struct CreditRun {
    std::string text;
    std::optional<std::string> url;
    friend bool operator==(const CreditRun&, const CreditRun&) = default;
};

const Destination& gitHubSponsors();
const Destination& donate();
// Both, in this order.
const std::vector<Destination>& all();
// "Oculant is free and open source. If it saves you time, you can support it on GitHub Sponsors
// or donate directly.", the two names linked.
const std::vector<CreditRun>& credits();

} // namespace SupportLinks

} // namespace oculant
