/*
 * Reads logind's inhibitor list over a new connection to the system bus, which closes when the
 * function returns. Every failure, from no address to a malformed reply, yields nullopt rather
 * than a partial list.
 */
#include "OculantPlatform/PowerManagement/LogindInhibitors.h"

#include "OculantPlatform/PowerManagement/BusConnection.h"

namespace oculant {

std::optional<std::vector<LogindInhibitor>> LogindInhibitors::list(const BusAddresses& addresses,
                                                                   std::chrono::milliseconds timeout) {
    if (!addresses.system)
        return std::nullopt;
    std::string failure;
    const auto connection = BusConnection::open(*addresses.system, timeout, failure);
    if (!connection)
        return std::nullopt;
    const auto reply = connection->call({logind::destination, logind::path, logind::interface, "ListInhibitors", {}});
    const auto* values = std::get_if<std::vector<BusValue>>(&reply);
    // The reply must be exactly one array, as ListInhibitors returns a(ssssuu).
    if (!values || values->size() != 1 || (*values)[0].type != 'a')
        return std::nullopt;
    std::vector<LogindInhibitor> rows;
    for (const BusValue& row : (*values)[0].items) {
        // Rows past maximumRows are dropped, not rejected, so a longer list is cut to 4096
        // entries.
        if (rows.size() >= maximumRows)
            break;
        const auto& f = row.items;
        // One row of any other shape voids the whole result.
        if (row.type != 'r' || f.size() != 6 || f[0].type != 's' || f[1].type != 's' || f[2].type != 's' ||
            f[3].type != 's' || f[4].type != 'u' || f[5].type != 'u')
            return std::nullopt;
        // Narrowed back from BusValue's 64-bit number; a 'u' value always fits.
        rows.push_back({f[0].text, f[1].text, f[2].text, f[3].text, static_cast<std::uint32_t>(f[4].number),
                        static_cast<std::uint32_t>(f[5].number)});
    }
    return rows;
}

} // namespace oculant
