#pragma once

#include <QString>

namespace tidelo {

class AppCore;

// The first time the window is closed, a desktop notification says that the app keeps reminding
// in the background; a user who never closed a window before would otherwise think it had ended.
// It is shown once per store: after a notification server took it, it is not shown again.
namespace BackgroundNotice {

// Its own id, apart from every reminder range.
constexpr int kId = 9998;
inline const QString kShownKey = QStringLiteral("background_notice_shown");
inline const QString kText = QStringLiteral("润汀记会在后台继续提醒你喝水");

// Starts showing the notice, without waiting, unless it was shown before. Never throws.
void afterWindowClosed(AppCore& core);

}  // namespace BackgroundNotice

}  // namespace tidelo
