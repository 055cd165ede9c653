#pragma once

#include "OculantModel/Menu/UrlOpener.h"

namespace oculant {

// Opens web addresses with the desktop's handler (xdg-open and the like, through Qt).
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

} // namespace oculant
