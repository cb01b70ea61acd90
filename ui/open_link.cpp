#include "ui/open_link.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace sortivo::ui {

void TOpenLink::OpenLinkInShell(QWidget* handle, const QString& address) {
    // The desktop acts for the active window: it is the parent of a chooser the desktop may show and the
    // window whose click lets the browser come to the front. Make that the window asking, when it is shown.
    if (handle) {
        QWidget* window = handle->window();
        if (window->isVisible() && !window->isActiveWindow())
            window->activateWindow();
    }
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace sortivo::ui
