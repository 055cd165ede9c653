#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantServices/DriveAlive/DriveAliveMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// One volume chosen for drive alive. `id` is the volume's identity ("uuid:<volume UUID>" or
// "mount:<file-system type>:<mounted-from name>"), compared as a whole and never parsed.
// `grant` is an opaque access grant that is carried, size-checked and written back, never
// created or interpreted here.
struct DriveAliveVolume {
    static constexpr std::size_t maximumIdentityBytes = 4096;
    static constexpr std::size_t maximumNameLength = 255;
    static constexpr std::size_t maximumPathBytes = 4096;
    static constexpr std::size_t maximumGrantBytes = 65536;

    std::string id;
    std::string name;
    std::string path; // where the volume was mounted when it was chosen
    DriveAliveMode mode = DriveAliveMode::inherit;
    std::optional<std::vector<std::uint8_t>> grant;

    // A non-empty id of at most 4096 UTF-8 bytes; a name of 1 to 255 characters; an absolute
    // path without a zero byte of at most 4096 bytes; no grant or one of at most 65536 bytes.
    bool isValid() const;

    // Always while awake; otherwise `always` volumes, and `inherit` volumes when the settings
    // do not restrict drive alive to awake times.
    bool eligible(bool awake, bool defaultOnlyWhileAwake) const;

    // "id", "name", "path", "mode", and "grant" as Base64 text only when there is one.
    JSON toJSON() const;
    // "id", "name" and "path" are required strings; a missing "mode" is inherit, an unusable
    // one awakeOnly; a "grant" that is not Base64 text fails. No limits are applied. Throws
    // JSONDecodeError.
    static DriveAliveVolume fromJSON(const JSON& value);

    friend bool operator==(const DriveAliveVolume&, const DriveAliveVolume&) = default;
};

} // namespace oculant
