#include "utils/json.h"

// The ordered document type; the plain one is in json_plain.cpp, so the two instantiations (the
// slowest sources of the build) compile side by side.
template class nlohmann::basic_json<nlohmann::ordered_map>;
