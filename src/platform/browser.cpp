// Opens a web address in the desktop's default browser.
#include "platform/browser.h"

#include <QDesktopServices>

namespace corvalt::platform {

void DesktopBrowser::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace corvalt::platform
