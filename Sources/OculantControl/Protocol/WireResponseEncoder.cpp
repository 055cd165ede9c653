/*
 * Encodes a control reply byte-identical to WireJSON::encode by encoding everything but the
 * snapshot, then splicing the snapshot's object in by hand before the closing brace. Each hold's
 * text comes through EncodedHolds, fed by the constructor's HoldsJSON callback. The splice is used
 * only when every other key sorts before "snapshot" and the rest is non-empty; otherwise the whole
 * reply goes through WireJSON::encode. The size of the last spliced reply is kept to reserve the
 * next.
 */
#include "OculantControl/Protocol/WireResponseEncoder.h"

#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/Holds/HoldsJSON.h"

namespace oculant {

namespace {

constexpr std::string_view snapshotKey = "snapshot";

} // namespace

WireResponseEncoder::WireResponseEncoder()
    : m_holds([](const Hold& hold) {
          std::string text;
          HoldsJSON::appendHold(text, hold, DateEncoding::since1970, HoldsJSON::KeyOrder::sorted);
          return text;
      }) {}

std::string WireResponseEncoder::encode(ControlResponse response) {
    std::optional<EngineSnapshot> snapshot = std::move(response.snapshot);
    // A moved-from optional still holds a value, so reset is needed for toJSON to leave the member
    // out.
    response.snapshot.reset();
    const JSON rest = response.toJSON(DateEncoding::since1970);
    // Keys are sorted: the snapshot goes last unless another key sorts after it.
    bool snapshotLast = true;
    for (auto it = rest.begin(); it != rest.end(); ++it)
        snapshotLast = snapshotLast && it.key() < snapshotKey;
    if (!snapshot)
        return WireJSON::encode(rest);
    // An empty rest encodes as "{}"; dropping its brace and appending ",\"snapshot\"" would give
    // "{,", which is not JSON.
    if (!snapshotLast || rest.empty()) {
        response.snapshot = std::move(snapshot);
        return WireJSON::encode(response);
    }

    // The object EngineSnapshot::toJSON makes, keys sorted: "automationPaused", then "holds".
    std::string text;
    text.reserve(m_lastLength + 256);
    text += WireJSON::encode(rest);
    text.pop_back(); // the closing brace
    text += ",\"snapshot\":{\"automationPaused\":";
    text += snapshot->automationPaused ? "true" : "false";
    text += ",\"holds\":[";
    m_holds.append(text, snapshot->holds);
    text += "]}}";
    m_lastLength = text.size();
    return text;
}

} // namespace oculant
