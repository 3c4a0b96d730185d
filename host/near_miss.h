// Near misses: the word of a list nearest to a mistyped one, for the
// "did you mean" of the program check (verbs) and the command line
// (setting keys).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace host {

// The edit distance of two words, compared without case, when it is at most
// limit; limit + 1 when it is more. A row of the table whose every entry is
// beyond the limit ends the count, because no later row can come back under
// it: a garbage word near a verb's length costs a few rows, not the table.
// row is the caller's, reused from one candidate to the next.
inline size_t edit_distance_within(const std::string& a, const std::string& b, size_t limit,
                                   std::vector<size_t>& row) {
  row.resize(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t row_min = row[0];
    const int ai = std::tolower(static_cast<unsigned char>(a[i - 1]));
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = ai == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      row_min = std::min(row_min, row[j]);
      diagonal = up;
    }
    if (row_min > limit) return limit + 1;
  }
  return std::min(row[b.size()], limit + 1);
}

// The candidate nearest to word within two edits (a near miss), or "".
inline std::string near_miss(const std::string& word, const std::vector<std::string>& candidates) {
  constexpr size_t kNearMiss = 2;
  const std::string* best = nullptr;
  size_t best_distance = kNearMiss + 1;
  std::vector<size_t> row;
  for (const auto& c : candidates) {
    // Words whose lengths differ by more than a near miss are farther apart
    // than that: a long word costs no distance table.
    const size_t longer = std::max(word.size(), c.size());
    if (longer - std::min(word.size(), c.size()) > kNearMiss) continue;
    const size_t d = edit_distance_within(word, c, best_distance - 1, row);
    if (d < best_distance) {
      best_distance = d;
      best = &c;
      if (best_distance == 0) break;  // nothing comes nearer
    }
  }
  return best ? *best : std::string();
}

}  // namespace host
