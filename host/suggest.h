// "Did you mean": the nearest of the names a misspelt word could have meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The candidate closest to word when it is close enough to be a slip of the keyboard (letters
// swapped, dropped, doubled or in the wrong case), else empty.
std::string nearestName(std::string_view word, const std::vector<std::string>& candidates);

// " (did you mean 'x'?)" for the nearest candidate, or "" when none is near.
std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates);

} // namespace host
