// Helpers for writing patches as JSON literals in tests.
#pragma once

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace test_patches {

// Wires as JSON arrays of [from, to] pairs (brace lists of two strings would read as objects).
inline nlohmann::json wires(std::initializer_list<std::pair<const char*, const char*>> list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [from, to] : list)
        out.push_back(nlohmann::json::array({from, to}));
    return out;
}

} // namespace test_patches
