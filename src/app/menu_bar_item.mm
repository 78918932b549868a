// Built with ARC (-fobjc-arc): Objective-C pointers below are strong references.
#include "app/menu_bar_item.h"

#import <AppKit/AppKit.h>

#include <QImage>

#include "app/tray_icon.h"

// Receives the item's clicks and the menu's choices and passes them to the tray.
@interface TideloMenuBarTarget : NSObject <NSMenuDelegate>
@property(nonatomic, assign) tidelo::TrayIcon* tray;
@property(nonatomic, weak) NSStatusItem* item;
- (void)iconClicked:(id)sender;
- (void)entryChosen:(NSMenuItem*)sender;
@end

namespace {

NSMenu* buildMenu(const QList<tidelo::TrayMenuEntry>& entries, TideloMenuBarTarget* target) {
    NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
    // Entries are enabled as the tray says (the progress and next-reminder lines are not).
    menu.autoenablesItems = NO;
    for (const tidelo::TrayMenuEntry& entry : entries) {
        if (entry.separator) {
            [menu addItem:[NSMenuItem separatorItem]];
            continue;
        }
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:entry.label.toNSString() action:nil keyEquivalent:@""];
        item.enabled = entry.enabled;
        if (!entry.children.isEmpty()) {
            item.submenu = buildMenu(entry.children, target);
        } else if (entry.enabled) {
            item.target = target;
            item.action = @selector(entryChosen:);
            item.tag = entry.id;
        }
        [menu addItem:item];
    }
    return menu;
}

// The largest of the tray's icons, drawn at the menu bar's size.
NSImage* menuBarImage(const QList<QImage>& icons) {
    const QImage* largest = nullptr;
    for (const QImage& icon : icons)
        if (!largest || icon.width() > largest->width()) largest = &icon;
    if (!largest) return nil;
    CGImageRef image = largest->toCGImage();
    if (!image) return nil;
    NSImage* result = [[NSImage alloc] initWithCGImage:image size:NSMakeSize(18, 18)];
    CGImageRelease(image);
    return result;
}

}  // namespace

@implementation TideloMenuBarTarget

- (void)iconClicked:(id)sender {
    (void)sender;
    if (!self.tray) return;
    NSEvent* event = NSApp.currentEvent;
    const bool wantsMenu =
        event.type == NSEventTypeRightMouseUp || (event.modifierFlags & NSEventModifierFlagControl) != 0;
    if (!wantsMenu) {
        self.tray->iconClicked();
        return;
    }
    // The line with the next reminder is read again for the next time the menu opens.
    self.tray->refreshNextReminder();
    // The menu hangs on the item only while it is open, so a plain click keeps toggling the window.
    NSMenu* menu = buildMenu(self.tray->menuEntries(), self);
    menu.delegate = self;
    self.item.menu = menu;
    [self.item.button performClick:nil];
}

- (void)menuDidClose:(NSMenu*)menu {
    (void)menu;
    self.item.menu = nil;
}

- (void)entryChosen:(NSMenuItem*)sender {
    if (self.tray) self.tray->menuClicked(int(sender.tag));
}

@end

namespace tidelo {

struct MenuBarItem::Impl {
    NSStatusItem* item = nil;
    TideloMenuBarTarget* target = nil;
};

MenuBarItem::MenuBarItem(TrayIcon& tray) : impl_(std::make_unique<Impl>()) {
    impl_->item = [NSStatusBar.systemStatusBar statusItemWithLength:NSSquareStatusItemLength];
    impl_->target = [[TideloMenuBarTarget alloc] init];
    impl_->target.tray = &tray;
    impl_->target.item = impl_->item;
    NSStatusBarButton* button = impl_->item.button;
    button.image = menuBarImage(tray.icons());
    button.toolTip = tray.progressText().toNSString();
    button.target = impl_->target;
    button.action = @selector(iconClicked:);
    [button sendActionOn:NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp];
    QObject::connect(&tray, &TrayIcon::displayChanged, this,
                     [this, &tray] { impl_->item.button.toolTip = tray.progressText().toNSString(); });
}

MenuBarItem::~MenuBarItem() {
    impl_->target.tray = nullptr;
    [NSStatusBar.systemStatusBar removeStatusItem:impl_->item];
}

}  // namespace tidelo
