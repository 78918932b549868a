#pragma once

#include <QObject>
#include <memory>

namespace tidelo {

class TrayIcon;

// The tray icon on macOS: an item in the menu bar (NSStatusItem) with the tray's icon, today's
// progress as its tooltip, and the tray's menu. A click shows or hides the window, as a click on
// the tray icon does elsewhere; a right-click or Control-click opens the menu, built afresh each
// time from TrayIcon::menuEntries(), its entries answered through TrayIcon::menuClicked().
// Built on Apple platforms only (menu_bar_item.mm).
class MenuBarItem : public QObject {
public:
    explicit MenuBarItem(TrayIcon& tray);
    ~MenuBarItem() override;
    MenuBarItem(const MenuBarItem&) = delete;
    MenuBarItem& operator=(const MenuBarItem&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tidelo
