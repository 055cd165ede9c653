#pragma once

#include <string>

namespace oculant {

// Opens a web address in the user's browser.
//
// Real implementation: `DesktopUrlOpener` (OculantUI/MenuBar, through the desktop's handler).
// Fake: `FakeUrlOpener` in tests/support/FakeStatusItem.h.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

} // namespace oculant
