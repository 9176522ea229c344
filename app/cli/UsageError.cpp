/*
 * Prints usage errors followed by a help hint and returns exit status 2, and builds "did you mean"
 * suggestions. unknownText picks the known name with the smallest editDistance to the given one,
 * provided it is within kCloseEnough.
 */
#include "UsageError.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common/Translate.h"

namespace vip::cli {

namespace {

// A name is close enough when a typo or two, or a cut-off ending, separate it.
constexpr std::size_t kCloseEnough = 2;

}  // namespace

int showUsageError(const std::string& message, const std::string& command) {
  std::fprintf(stderr, "vipimport-cli: %s\n", message.c_str());
  return showUsageHint(command);
}

int showUsageHint(const std::string& command) {
  const std::string hint = vip::fill(vip::tr("Try '%1 --help'."), {command});
  std::fprintf(stderr, "%s\n", hint.c_str());
  return 2;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Only one row of the distance table is kept; it starts as the distances from an empty prefix of
  // a to each prefix of b.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j-1, saved before the row is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // Example: "--member" and "--members" give 1, one insertion.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknownText(const char* pattern, const std::string& given,
                        const std::vector<std::string>& known) {
  std::string text = vip::fill(pattern, {given});
  const std::string* best = nullptr;
  // Starting one above kCloseEnough means a name must be at most 2 edits away; on ties the
  // earliest name in known wins, since only a strictly smaller distance replaces best.
  std::size_t bestDistance = kCloseEnough + 1;
  for (const std::string& name : known) {
    const std::size_t distance = editDistance(given, name);
    if (distance < bestDistance) {
      best = &name;
      bestDistance = distance;
    }
  }
  if (best != nullptr) text += vip::fill(vip::tr(" (did you mean '%1'?)"), {*best});
  return text;
}

}  // namespace vip::cli
