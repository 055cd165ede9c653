#pragma once

#include "OculantCore/Holds/Hold.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace oculant {

// The JSON text of each hold of the last list written, so that a hold unchanged since then is
// not encoded again. Only the holds of the latest list are kept.
class EncodedHolds {
  public:
    using Encode = std::function<std::string(const Hold&)>;

    explicit EncodedHolds(Encode encode) : m_encode(std::move(encode)) {}

    // Appends the holds' texts to `out`, separated by commas. Throws what `encode` throws.
    void append(std::string& out, const std::vector<Hold>& holds);

  private:
    struct Entry {
        Hold hold;
        std::string text;
        std::uint64_t generation = 0;
    };

    Encode m_encode;
    std::unordered_map<UUID, Entry> m_holds;
    std::uint64_t m_generation = 0;
};

} // namespace oculant
