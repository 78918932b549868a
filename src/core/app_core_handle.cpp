/*
 * Finds the AppCore behind a provider by looking for a handle among its direct children, giving
 * nullptr without one.
 */
#include "app_core_handle.h"

namespace tidelo {

AppCoreHandle::AppCoreHandle(AppCore& core, QObject* provider) : QObject(provider), core_(core) {}

AppCore* AppCoreHandle::of(const QObject* provider) {
    if (!provider) return nullptr;
    const auto* handle = provider->findChild<AppCoreHandle*>(QString(), Qt::FindDirectChildrenOnly);
    return handle ? &handle->core() : nullptr;
}

}  // namespace tidelo
