#pragma once

#include <QString>
#include <exception>

namespace tidelo {

// The Chinese message a toast shows for a failed backend call (first matching rule wins):
// no HTTP failure -> generic; 401 -> sign-in expired; unknown friend code; the server's own
// "自己" validation text; no answer at all -> network; the server's message; generic.
QString backendApiErrorMessage(const std::exception& error);
QString backendApiErrorMessage(const std::exception_ptr& error);

}  // namespace tidelo
