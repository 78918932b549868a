// Linked into the programs that carry the online part themselves (the desktop program, the tests):
// it registers the part's factory before main, so their cores make it with everything else.

#include "online_part.h"

namespace tidelo {

std::unique_ptr<OnlinePart> createOnlinePart(AppCore& core, const AppCoreOptions& options);

namespace {

[[maybe_unused]] const bool registered = [] {
    setOnlinePartLoader([](QString*) -> OnlinePartFactory { return &createOnlinePart; });
    return true;
}();

}  // namespace

}  // namespace tidelo
