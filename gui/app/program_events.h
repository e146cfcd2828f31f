#pragma once
// The program's own window messages, delivered as Qt events of these type
// numbers with QCoreApplication::postEvent.

#include <QEvent>

namespace zvgui {
// The deferred start-up of the main window, posted once when it first idles.
inline constexpr QEvent::Type kDeferredStartupEvent = static_cast<QEvent::Type>(1125);
// A later start of the program asks the first window to come forward.
inline constexpr QEvent::Type kRestoreAndBringToFrontEvent = static_cast<QEvent::Type>(1126);
}  // namespace zvgui
