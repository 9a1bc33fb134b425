#pragma once

#include <QUrl>

namespace corvalt::platform {

// Asks the desktop to open a web address in the default browser.
class Browser {
public:
    virtual ~Browser() = default;
    // Returns at once; the outcome is the desktop's business.
    virtual void open_url(const QUrl& url) = 0;
};

class DesktopBrowser final : public Browser {
public:
    void open_url(const QUrl& url) override;
};

}  // namespace corvalt::platform
