#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <vector>

namespace oculant {

// The conditions a rule editor works on, each wrapped in a row whose identity stays fixed while
// its condition changes and other rows come and go, so equal conditions stay apart. Identities
// live only while the editor is open.
struct TriggerCriteriaRows {
    struct Row {
        UUID id;
        TriggerCriterion value;
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::vector<Row> rows;

    TriggerCriteriaRows() = default;
    // One row per condition, in order, each with a new random identity.
    explicit TriggerCriteriaRows(const std::vector<TriggerCriterion>& criteria);

    // The conditions in row order.
    std::vector<TriggerCriterion> values() const;
    // Removes the rows with this identity; an unknown identity changes nothing.
    void remove(const UUID& id);

    friend bool operator==(const TriggerCriteriaRows&, const TriggerCriteriaRows&) = default;
};

} // namespace oculant
