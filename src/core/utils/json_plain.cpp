/*
 * Compiles the plain JSON document type that json.h declares extern.
 */
#include "utils/json.h"

template class nlohmann::basic_json<>;
