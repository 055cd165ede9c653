#include "OculantUI/MenuBar/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace oculant {

void DesktopUrlOpener::open(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace oculant
