#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// An assertion's identifier, unique among the assertions of the process that created it.
using AssertionID = std::uint32_t;

// The return codes of the power-assertion calls (signed 32-bit, in the power-management
// interface's own numbering).
namespace assertionReturn {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t error = static_cast<std::int32_t>(0xE00002BCu);         // general failure
inline constexpr std::int32_t noResources = static_cast<std::int32_t>(0xE00002BEu);   // too many or too large
inline constexpr std::int32_t notPrivileged = static_cast<std::int32_t>(0xE00002C1u); // unsafe table folder
inline constexpr std::int32_t badArgument = static_cast<std::int32_t>(0xE00002C2u);
inline constexpr std::int32_t notFound = static_cast<std::int32_t>(0xE00002F0u);
} // namespace assertionReturn

// Property keys and values of a power assertion, as the power-management interface takes them.
namespace assertionKey {
inline constexpr std::string_view type = "AssertType";
inline constexpr std::string_view level = "AssertLevel";
inline constexpr std::string_view name = "AssertName";
inline constexpr std::string_view details = "Details";
inline constexpr std::string_view timeoutSeconds = "TimeoutSeconds";
inline constexpr std::string_view timeoutAction = "TimeoutAction";
inline constexpr std::string_view timeoutActionRelease = "TimeoutActionRelease";
inline constexpr std::int64_t levelOn = 255;
} // namespace assertionKey

// The power-management assertion calls. Every process sees every other process's assertions;
// an assertion counts as released once its owner process is gone or its timeout has passed.
//
// Real implementation: `AssertionTable` (one file per process in the assertion folder). No
// stand-in: the table works wherever there is a folder to keep it in. Fakes: `ScriptedAssertions`
// and `ScriptedListing` in tests/OculantCore/Power/.
class PowerAsserting {
  public:
    virtual ~PowerAsserting() = default;

    // Creates an assertion of the calling process from a property object (at least a string
    // "AssertType"); on success stores its identifier in `assertion`.
    virtual std::int32_t createWithProperties(const JSON& properties, AssertionID& assertion) = 0;
    // Sets one property of one of the calling process's assertions. Setting "TimeoutSeconds"
    // starts the timeout again.
    virtual std::int32_t setProperty(AssertionID assertion, std::string_view key, const JSON& value) = 0;
    // Sets each member of the object `properties` as setProperty would, as one change: when one
    // is refused, none is set.
    virtual std::int32_t setProperties(AssertionID assertion, const JSON& properties) = 0;
    virtual std::int32_t release(AssertionID assertion) = 0;
    // The properties of one of the calling process's assertions; absent once it is released.
    virtual std::optional<JSON> copyProperties(AssertionID assertion) = 0;

    // Every live assertion of every process, by owner pid; absent when the listing failed.
    virtual std::optional<std::map<std::int32_t, std::vector<JSON>>> copyAssertionsByProcess() = 0;
    // The system-wide level of each assertion type (1 while any live assertion of the type is
    // on, else 0); absent when the listing failed.
    virtual std::optional<std::map<std::string, std::int64_t>> copyAssertionsStatus() = 0;
};

} // namespace oculant
