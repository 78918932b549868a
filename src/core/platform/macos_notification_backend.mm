// Built with ARC (-fobjc-arc): Objective-C pointers below are strong references.
#include "platform/macos_notification_backend.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "utils/log.h"

namespace tidelo {
namespace {

// What the delegate hands presses and due notifications to. The backend owns it; the delegate
// and the calls it queues hold it weakly, so nothing reaches a backend that has gone.
struct Handlers {
    NotificationActions::ActionHandler press;
    NotificationActions::DeliveryFilter filter;
};

}  // namespace
}  // namespace tidelo

// Shows notifications that arrive while the app is in front, as banner, in the list, with sound
// and badge (the system's default would hide them), unless the delivery check holds one back;
// passes button presses on to the event loop.
@interface TideloNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
- (void)setHandlers:(std::weak_ptr<tidelo::Handlers>)handlers;
@end

@implementation TideloNotificationDelegate {
    std::weak_ptr<tidelo::Handlers> _handlers;
}

- (void)setHandlers:(std::weak_ptr<tidelo::Handlers>)handlers {
    _handlers = std::move(handlers);
}

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    (void)center;
    UNNotificationPresentationOptions options =
        UNNotificationPresentationOptionSound | UNNotificationPresentationOptionBadge;
    if (@available(macOS 11.0, *)) {
        options |= UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList;
    } else {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        options |= UNNotificationPresentationOptionAlert;
#pragma clang diagnostic pop
    }
    tidelo::NotificationRequest request;
    request.id = notification.request.identifier.intValue;
    request.title = QString::fromNSString(notification.request.content.title);
    request.body = QString::fromNSString(notification.request.content.body);
    request.when = QDateTime::fromMSecsSinceEpoch(qint64(notification.date.timeIntervalSince1970 * 1000.0));
    // The check reads the app's state, which lives on the event loop: ask there, answer from there.
    std::weak_ptr<tidelo::Handlers> weak = _handlers;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, request, options, completionHandler] {
            const std::shared_ptr<tidelo::Handlers> handlers = weak.lock();
            const bool shown = !handlers || !handlers->filter || handlers->filter(request);
            completionHandler(shown ? options : UNNotificationPresentationOptionNone);
        },
        Qt::QueuedConnection);
}

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler {
    (void)center;
    NSString* key = response.actionIdentifier;
    // A click on the notification itself, or its dismissal, is no button.
    if (![key isEqualToString:UNNotificationDefaultActionIdentifier] &&
        ![key isEqualToString:UNNotificationDismissActionIdentifier]) {
        UNNotificationRequest* shown = response.notification.request;
        const tidelo::NotificationAction action{shown.identifier.intValue, QString::fromNSString(key),
                                                QString::fromNSString(shown.content.title),
                                                QString::fromNSString(shown.content.body)};
        std::weak_ptr<tidelo::Handlers> weak = _handlers;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, action] {
                const std::shared_ptr<tidelo::Handlers> handlers = weak.lock();
                if (!handlers || !handlers->press) return;
                tidelo::log::line(QStringLiteral("MacNotificationBackend: action %1 on notification %2")
                                      .arg(action.key)
                                      .arg(action.id));
                handlers->press(action);
            },
            Qt::QueuedConnection);
    }
    completionHandler();
}
@end

namespace tidelo {

struct MacNotificationBackend::Impl {
    // The center keeps only a weak reference to its delegate.
    TideloNotificationDelegate* delegate = nil;
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
    NotificationActions::ButtonsFor buttons;
    // Every category registered so far: the center takes the whole set each time.
    NSMutableSet<UNNotificationCategory*>* categories = [NSMutableSet set];
    QStringList categoryNames;
};

namespace {

// The notification center raises an Objective-C exception in a process without a bundle (a
// command run from a terminal), so it is never touched there.
bool hasBundle() {
    return NSBundle.mainBundle.bundleIdentifier != nil;
}

UNUserNotificationCenter* center() {
    if (!hasBundle()) throw NotificationError(QStringLiteral("local notifications need the app bundle"));
    return [UNUserNotificationCenter currentNotificationCenter];
}

NSString* identifier(int id) {
    return [NSString stringWithFormat:@"%d", id];
}

QString describe(NSError* error) {
    return QString::fromNSString(error.localizedDescription);
}

// Completion handlers run on a queue of the system; a promise carries their answer back to the
// coroutine on the event loop. An empty text means success.
struct Outcome {
    std::shared_ptr<QPromise<QString>> promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    Outcome() { promise->start(); }
};

void finish(const std::shared_ptr<QPromise<QString>>& promise, NSError* error) {
    promise->addResult(error ? describe(error) : QString());
    promise->finish();
}

UNMutableNotificationContent* content(const QString& title, const QString& body, const QString& category) {
    UNMutableNotificationContent* result = [[UNMutableNotificationContent alloc] init];
    result.title = title.toNSString();
    result.body = body.toNSString();
    result.sound = [UNNotificationSound defaultSound];
    // The category brings its buttons.
    if (!category.isEmpty()) result.categoryIdentifier = category.toNSString();
    return result;
}

// Calendar components of the request in the device's zone (the zone the service schedules in):
// a one-time request names its full date, a daily one only the time, a weekly one the weekday
// and the time.
NSDateComponents* components(const NotificationRequest& request) {
    const QDateTime when =
        request.repeat == NotificationRepeat::None ? request.when.toLocalTime() : request.when;
    NSDateComponents* parts = [[NSDateComponents alloc] init];
    parts.hour = when.time().hour();
    parts.minute = when.time().minute();
    parts.second = when.time().second();
    switch (request.repeat) {
        case NotificationRepeat::None:
            parts.year = when.date().year();
            parts.month = when.date().month();
            parts.day = when.date().day();
            break;
        case NotificationRepeat::Weekly:
            // Qt counts Monday 1 … Sunday 7; the Gregorian calendar Sunday 1 … Saturday 7.
            parts.weekday = when.date().dayOfWeek() % 7 + 1;
            break;
        case NotificationRepeat::Daily:
            break;
    }
    return parts;
}

// Hands a request to the notification center. A plain function, so no Objective-C object lives
// in a coroutine frame: the coroutines only await the returned future.
QFuture<QString> submit(int id, const QString& title, const QString& body, const QString& category,
                        const NotificationRequest* timing) {
    Outcome outcome;
    std::shared_ptr<QPromise<QString>> promise = outcome.promise;
    // No trigger: delivered at once.
    UNCalendarNotificationTrigger* trigger =
        timing ? [UNCalendarNotificationTrigger
                     triggerWithDateMatchingComponents:components(*timing)
                                               repeats:timing->repeat != NotificationRepeat::None]
               : nil;
    UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:identifier(id)
                                                                          content:content(title, body, category)
                                                                          trigger:trigger];
    [center() addNotificationRequest:request
               withCompletionHandler:^(NSError* _Nullable error) {
                 finish(promise, error);
               }];
    return outcome.future;
}

QCoro::Task<void> awaitSubmitted(QFuture<QString> future, int id) {
    const QString error = co_await future;
    if (!error.isEmpty()) {
        throw NotificationError(QStringLiteral("notification %1 was not scheduled: %2").arg(id).arg(error));
    }
}

}  // namespace

MacNotificationBackend::MacNotificationBackend(Clock& clock)
    : clock_(clock), impl_(std::make_unique<Impl>()) {}

MacNotificationBackend::~MacNotificationBackend() {
    // Calls still queued by the delegate find no handlers and do nothing.
    impl_->handlers.reset();
    if (impl_->delegate && hasBundle()) {
        UNUserNotificationCenter* c = [UNUserNotificationCenter currentNotificationCenter];
        if (c.delegate == impl_->delegate) c.delegate = nil;
    }
}

QCoro::Task<void> MacNotificationBackend::initialize() {
    if (!hasBundle()) {
        log::line(
            QStringLiteral("MacNotificationBackend: not running from the app bundle, notifications off"));
        co_return;
    }
    // No permission is asked here: onboarding and settings ask when the user turns reminders on.
    impl_->delegate = [[TideloNotificationDelegate alloc] init];
    [impl_->delegate setHandlers:impl_->handlers];
    center().delegate = impl_->delegate;
    co_return;
}

QCoro::Task<bool> MacNotificationBackend::requestPermission() {
    if (!hasBundle()) co_return false;
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    [center() requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound |
                                               UNAuthorizationOptionBadge)
                            completionHandler:^(BOOL granted, NSError* _Nullable error) {
                              promise->addResult(granted == YES && error == nil);
                              promise->finish();
                            }];
    co_return co_await future;
}

QCoro::Task<void> MacNotificationBackend::schedule(NotificationRequest request) {
    if (!request.when.isValid()) throw NotificationError(QStringLiteral("invalid notification time"));
    if (request.repeat == NotificationRepeat::None && request.when <= clock_.now()) {
        throw NotificationError(
            QStringLiteral("one-time notification %1 is not in the future").arg(request.id));
    }
    const QString category = categoryFor(request.id);
    co_await awaitSubmitted(submit(request.id, request.title, request.body, category, &request), request.id);
}

QCoro::Task<void> MacNotificationBackend::show(int id, QString title, QString body) {
    const QString category = categoryFor(id);
    co_await awaitSubmitted(submit(id, title, body, category, nullptr), id);
}

QCoro::Task<void> MacNotificationBackend::cancel(int id) {
    UNUserNotificationCenter* c = center();
    [c removePendingNotificationRequestsWithIdentifiers:@[ identifier(id) ]];
    [c removeDeliveredNotificationsWithIdentifiers:@[ identifier(id) ]];
    co_return;
}

QCoro::Task<void> MacNotificationBackend::cancelAll() {
    UNUserNotificationCenter* c = center();
    [c removeAllPendingNotificationRequests];
    [c removeAllDeliveredNotifications];
    co_return;
}

void MacNotificationBackend::setActions(ButtonsFor buttons, ActionHandler handler) {
    impl_->buttons = std::move(buttons);
    impl_->handlers->press = std::move(handler);
}

void MacNotificationBackend::setDeliveryFilter(DeliveryFilter filter) {
    impl_->handlers->filter = std::move(filter);
}

QString MacNotificationBackend::categoryFor(int id) {
    if (!impl_->buttons || !hasBundle()) return {};
    const std::vector<NotificationButton> buttons = impl_->buttons(id);
    if (buttons.empty()) return {};
    QStringList keys;
    for (const NotificationButton& button : buttons) keys << button.key;
    // One category per set of buttons: "tidelo.drink.snooze".
    const QString name = QStringLiteral("tidelo.") + keys.join(u'.');
    if (impl_->categoryNames.contains(name)) return name;
    NSMutableArray<UNNotificationAction*>* actions = [NSMutableArray array];
    for (const NotificationButton& button : buttons) {
        // No option: a press is handled without bringing the window forward.
        [actions addObject:[UNNotificationAction actionWithIdentifier:button.key.toNSString()
                                                                title:button.label.toNSString()
                                                              options:UNNotificationActionOptionNone]];
    }
    [impl_->categories addObject:[UNNotificationCategory categoryWithIdentifier:name.toNSString()
                                                                        actions:actions
                                                              intentIdentifiers:@[]
                                                                        options:UNNotificationCategoryOptionNone]];
    impl_->categoryNames << name;
    [center() setNotificationCategories:impl_->categories];
    return name;
}

QCoro::Task<std::vector<PendingNotification>> MacNotificationBackend::pending() {
    if (!hasBundle()) co_return std::vector<PendingNotification>{};
    auto promise = std::make_shared<QPromise<std::vector<PendingNotification>>>();
    QFuture<std::vector<PendingNotification>> future = promise->future();
    promise->start();
    [center()
        getPendingNotificationRequestsWithCompletionHandler:^(NSArray<UNNotificationRequest*>* requests) {
          std::vector<PendingNotification> result;
          for (UNNotificationRequest* request in requests) {
              PendingNotification item;
              item.request.id = request.identifier.intValue;
              item.request.title = QString::fromNSString(request.content.title);
              item.request.body = QString::fromNSString(request.content.body);
              if ([request.trigger isKindOfClass:[UNCalendarNotificationTrigger class]]) {
                  UNCalendarNotificationTrigger* trigger = (UNCalendarNotificationTrigger*)request.trigger;
                  if (trigger.repeats) {
                      item.request.repeat = trigger.dateComponents.weekday != NSDateComponentUndefined
                                                ? NotificationRepeat::Weekly
                                                : NotificationRepeat::Daily;
                  }
                  NSDate* next = [trigger nextTriggerDate];
                  if (next != nil) {
                      item.nextFire =
                          QDateTime::fromMSecsSinceEpoch(qint64(next.timeIntervalSince1970 * 1000.0));
                  }
              }
              item.request.when = item.nextFire;
              result.push_back(std::move(item));
          }
          promise->addResult(std::move(result));
          promise->finish();
        }];
    std::vector<PendingNotification> result = co_await future;
    // Soonest first; one without a next date (it cannot fire) last.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        if (a.nextFire.isValid() != b.nextFire.isValid()) return a.nextFire.isValid();
        return a.nextFire < b.nextFire;
    });
    co_return result;
}

}  // namespace tidelo
