/*
 * Keeps serial numbers within 32 bits when a counter hands them out a block at a time. numbersLeft
 * sizes a block so it stays under kLastSerialNumber, and blockEndingAt checks a raised counter.
 * NumberBlocks remembers, per counter key, the next unused number. add records a block and returns
 * its first number, take hands out the rest, and leftovers reports each unfinished block.
 */
#include "store/NumberBlocks.h"

#include <algorithm>
#include <limits>

#include "store/Numbering.h"
#include "store/StoreError.h"

namespace vip::store {

int numbersLeft(const std::string& key, std::int64_t base, int wanted) {
  if (base >= kLastSerialNumber) {
    throw StoreError("The counter " + key + " has no number left after " + std::to_string(base));
  }
  // Worked example: with base 2147483640 and 20 wanted, the result is 7; wanting 0 or fewer gives
  // 1.
  return static_cast<int>(std::min<std::int64_t>(std::max(wanted, 1), kLastSerialNumber - base));
}

NumberBlock blockEndingAt(const std::string& key, std::int64_t last, int size) {
  // Worked example: last 100 with size 10 gives first 91.
  const std::int64_t first = last - std::max(size, 1) + 1;
  if (last > kLastSerialNumber || first < std::numeric_limits<std::int32_t>::min()) {
    throw StoreError("The counter " + key + " does not hold a 32-bit integer");
  }
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

std::optional<std::int32_t> NumberBlocks::take(const std::string& key) {
  const auto found = m_blocks.find(key);
  if (found == m_blocks.end() || found->second.next > found->second.last) return std::nullopt;
  return static_cast<std::int32_t>(found->second.next++);
}

std::int32_t NumberBlocks::add(const std::string& key, std::int32_t first, std::int32_t last) {
  // The first number goes out at once, so `next` starts one past it; with 64 bits this cannot
  // overflow even at 2147483647.
  m_blocks[key] = Block{std::int64_t{first} + 1, last};
  return first;
}

std::vector<NumberBlocks::Leftover> NumberBlocks::leftovers() const {
  std::vector<Leftover> out;
  for (const auto& [key, block] : m_blocks) {
    if (block.next <= block.last) {
      out.push_back(
          {key, static_cast<std::int32_t>(block.last), static_cast<std::int32_t>(block.next - 1)});
    }
  }
  return out;
}

}  // namespace vip::store
