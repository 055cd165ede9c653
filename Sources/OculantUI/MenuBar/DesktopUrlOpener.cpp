/*
 * Parses addresses strictly and hands them to the desktop through QDesktopServices, accepting only
 * valid http, https and mailto addresses.
 */
#include "OculantUI/MenuBar/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace oculant {

void DesktopUrlOpener::open(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool DesktopUrlOpener::canOpen(const std::string& url) const {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // Lowercased, so "HTTPS:" counts as well.
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

} // namespace oculant
