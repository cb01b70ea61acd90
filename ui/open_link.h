#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace sortivo::ui {

// Hands a web address to the desktop, which opens it in the user's browser.
class TOpenLink {
  public:
    TOpenLink() = delete;

    // Asks on behalf of handle's window (may be null), which becomes the active window when it is shown.
    // Whether the desktop managed to open the page is of no interest to the caller: a failure shows nothing.
    static void OpenLinkInShell(QWidget* handle, const QString& address);
};

// Lets tests see which address a window asked for without a browser popping up.
using LinkOpener = std::function<void(QWidget*, const QString&)>;

} // namespace sortivo::ui
