#include "ui/open_link.h"

#include <QDesktopServices>
#include <QUrl>

namespace sortivo::ui {

void TOpenLink::OpenLinkInShell(QWidget* handle, const QString& address) {
    // The desktop service needs no owner window; the handle is kept so callers say on whose behalf they ask.
    Q_UNUSED(handle);
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace sortivo::ui
