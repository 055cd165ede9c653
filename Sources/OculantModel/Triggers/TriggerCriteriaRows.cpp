/*
 * Wraps conditions in rows with fresh random identities, reads the conditions back in row order,
 * and drops rows by identity.
 */
#include "OculantModel/Triggers/TriggerCriteriaRows.h"

#include <algorithm>

namespace oculant {

TriggerCriteriaRows::TriggerCriteriaRows(const std::vector<TriggerCriterion>& criteria) {
    rows.reserve(criteria.size());
    for (const auto& criterion : criteria)
        rows.push_back(Row{UUID::random(), criterion});
}

std::vector<TriggerCriterion> TriggerCriteriaRows::values() const {
    std::vector<TriggerCriterion> result;
    result.reserve(rows.size());
    for (const auto& row : rows)
        result.push_back(row.value);
    return result;
}

void TriggerCriteriaRows::remove(const UUID& id) {
    // Erases every row carrying the identity, not just the first one found.
    std::erase_if(rows, [&](const Row& row) { return row.id == id; });
}

} // namespace oculant
