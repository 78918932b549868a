#pragma once

// nlohmann/json with its two document types compiled once, in json.cpp, rather than in every
// source that reads or writes JSON: the instantiations were the larger part of what a small model
// source cost to compile. Include this header rather than nlohmann/json.hpp, so the declaration below
// is seen wherever the types are used. (Optimised builds may still inline what they like.)
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::basic_json<>;
