#include "online_part.h"

#include "utils/errors.h"

namespace tidelo {

namespace {

OnlinePartLoader& loader() {
    static OnlinePartLoader registered = nullptr;
    return registered;
}

}  // namespace

void setOnlinePartLoader(OnlinePartLoader loader_) {
    loader() = loader_;
}

OnlinePartFactory onlinePartFactory() {
    // Loaded once; a part that could not be loaded is not tried again (each try would cost the
    // same search and fail the same way).
    static QString error;
    static const OnlinePartFactory factory = [] {
        if (!loader()) {
            error = QStringLiteral("本程序不含联网组件");
            return OnlinePartFactory(nullptr);
        }
        return loader()(&error);
    }();
    if (!factory) throw UserFacingError(QStringLiteral("无法加载联网组件：%1").arg(error));
    return factory;
}

}  // namespace tidelo
