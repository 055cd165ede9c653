#pragma once

#include "OculantCore/ClosedLid/Service/HelperState.h"
#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The application's answer to one control request.
struct ControlResponse {
    bool ok = false;
    std::optional<UUID> id = std::nullopt;                 // the hold created or renewed
    std::optional<EngineSnapshot> snapshot = std::nullopt; // the holds and pause flag after the request
    std::optional<std::string> message = std::nullopt;     // the error, or a note for the user
    std::optional<std::string> code = std::nullopt; // why it failed (ControlReplyCode, WakeError raw values)
    std::optional<HelperState> helper = std::nullopt; // the closed-lid service, in lid answers
    std::optional<std::string> helperInstallation = std::nullopt; // part of the format; nothing here sets it
    std::optional<std::string> lidPermission = std::nullopt;      // the closed-lid permission as a word
    std::optional<std::int32_t> appPID = std::nullopt;            // for the package-preparation answers
    // Sleep is still off because of Oculant and turning it back on failed: why, and the way out
    // (in hold answers).
    std::optional<std::string> sleepRestore = std::nullopt;

    // A failure reply: `ok` false with a message and a code.
    static ControlResponse failure(std::string message, std::string code,
                                   std::optional<EngineSnapshot> snapshot = std::nullopt);

    // `ok` always; every other member only when present.
    JSON toJSON(DateEncoding dates = DateEncoding::since1970) const;
    // `ok` is required; unknown members are ignored and null reads as absent.
    // Throws JSONDecodeError.
    static ControlResponse fromJSON(const JSON& value, DateEncoding dates = DateEncoding::since1970);
    // A reply line read as WireJSON::decode reads it; the snapshot's holds, thousands at times,
    // are read without building their JSON value where the text allows. Throws JSONDecodeError.
    static ControlResponse fromWire(std::string_view bytes);

    friend bool operator==(const ControlResponse& a, const ControlResponse& b);
};

} // namespace oculant
