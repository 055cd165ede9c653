#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <memory>
#include <string_view>

namespace oculant {

// Orders names the way a file browser lists them: by the locale the environment's LC_ALL,
// LC_COLLATE or LANG names, the first one set (the root order for "C" and "POSIX", and without
// any), with runs of digits compared by their value, so
// "Disk 2" comes before "Disk 10". Where ICU cannot open a collator, names are compared byte
// by byte.
class NameCollator {
public:
    explicit NameCollator(const UserEnvironment& environment);
    ~NameCollator();
    NameCollator(const NameCollator&) = delete;
    NameCollator& operator=(const NameCollator&) = delete;

    // Whether `a` sorts before `b`; names that collate equal are neither.
    bool less(std::string_view a, std::string_view b) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

} // namespace oculant
