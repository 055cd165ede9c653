#pragma once

#include "OculantModel/Menu/UrlOpening.h"

namespace oculant {

// Opens web addresses with the desktop's handler (xdg-open and the like, through Qt).
class DesktopUrlOpener final : public UrlOpening {
public:
    void open(const std::string& url) override;
    // Web and mail addresses: the desktop hands those to the user's browser or mail program.
    // Other schemes (a Mac's settings panes among them) have no handler here.
    bool canOpen(const std::string& url) const override;
};

} // namespace oculant
