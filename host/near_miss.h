// Near misses: the word of a list nearest to a mistyped one, for the
// "did you mean" of the program check (verbs) and the command line
// (setting keys).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace host {

// The edit distance of two words, compared without case.
inline size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                  std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The candidate nearest to word within two edits (a near miss), or "".
inline std::string near_miss(const std::string& word, const std::vector<std::string>& candidates) {
  constexpr size_t kNearMiss = 2;
  const std::string* best = nullptr;
  size_t best_distance = kNearMiss + 1;
  for (const auto& c : candidates) {
    // Words whose lengths differ by more than a near miss are farther apart
    // than that: a long word costs no distance table.
    const size_t longer = std::max(word.size(), c.size());
    if (longer - std::min(word.size(), c.size()) > kNearMiss) continue;
    size_t d = edit_distance(word, c);
    if (d < best_distance) {
      best_distance = d;
      best = &c;
    }
  }
  return best ? *best : std::string();
}

}  // namespace host
