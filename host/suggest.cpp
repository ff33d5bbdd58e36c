// Nearest names by edit distance, with a change of case counting less than a change of letter.
#include "host/suggest.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace host {
namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Optimal string alignment distance in half steps: substituting a letter by itself in the other
// case costs 1, every other edit (insertion, deletion, substitution, swap of neighbours) 2.
std::size_t halfStepDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = 2 * i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = 2 * j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1]                 ? 0
                                       : lower(a[i - 1]) == lower(b[j - 1]) ? 1
                                                                            : 2;
            d[i][j] = std::min({d[i - 1][j] + 2, d[i][j - 1] + 2, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 2);
        }
    return d[n][m];
}

} // namespace

std::string nearestName(std::string_view word, const std::vector<std::string>& candidates) {
    // Words far longer than any name are not slips; they also keep the table small.
    constexpr std::size_t kLongestWord = 64;
    if (word.empty() || word.size() > kLongestWord)
        return "";
    // A third of the longer word's letters may be wrong, and at least one.
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        if (c.size() > kLongestWord || c == word)
            continue;
        const std::size_t allowed =
            2 * std::max<std::size_t>(1, std::max(word.size(), c.size()) / 3);
        // A word that differs only in case is always a slip, however many letters it changes.
        const bool sameLetters = word.size() == c.size() &&
                                 std::equal(word.begin(), word.end(), c.begin(),
                                            [](char a, char b) { return lower(a) == lower(b); });
        const std::size_t distance = sameLetters ? 1 : halfStepDistance(word, c);
        if (distance <= allowed && (best.empty() || distance < bestDistance)) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    const std::string nearest = nearestName(word, candidates);
    return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

} // namespace host
