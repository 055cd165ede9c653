/*
 * Holds the two support destinations and the credits sentence as function-local statics, built on
 * first call and returned by reference for the rest of the run. The linked credit runs take their
 * URLs from the destination functions, so each address appears in one place.
 */
#include "OculantServices/Shell/SupportLinks.h"

namespace oculant::SupportLinks {

const Destination& gitHubSponsors() {
    static const Destination destination{"GitHub Sponsors", "https://github.com/sponsors/tarnquill"};
    return destination;
}

const Destination& donate() {
    static const Destination destination{"Donate", "https://tarnquill.com/oculant/donate"};
    return destination;
}

const std::vector<Destination>& all() {
    // This order is the order callers list them in.
    static const std::vector<Destination> destinations{gitHubSponsors(), donate()};
    return destinations;
}

const std::vector<CreditRun>& credits() {
    static const std::vector<CreditRun> runs{
        {"Oculant is free and open source. If it saves you time, you can support it on ", std::nullopt},
        {"GitHub Sponsors", gitHubSponsors().url},
        {" or ", std::nullopt},
        {"donate directly", donate().url},
        {".", std::nullopt},
    };
    return runs;
}

} // namespace oculant::SupportLinks
