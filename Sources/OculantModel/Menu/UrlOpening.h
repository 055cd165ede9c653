#pragma once

#include <string>

namespace oculant {

// Opens a web address in the user's browser.
//
// Real implementation: `DesktopUrlOpener` (OculantUI/MenuBar, through the desktop's handler). No
// stand-in: where nothing handles an address, `canOpen` says so. Fake: `FakeUrlOpener` in
// tests/support/FakeStatusItem.h.
class UrlOpening {
public:
    virtual ~UrlOpening() = default;
    virtual void open(const std::string& url) = 0;
    // Whether something on this system handles the address's scheme (a button that would open
    // it is shown only then).
    virtual bool canOpen(const std::string& url) const = 0;
};

} // namespace oculant
