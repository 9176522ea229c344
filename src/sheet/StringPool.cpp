/*
 * Keeps the pool's own texts end to end in one character run, with m_ends holding each text's end
 * offset; own indexes continue past the base's size, and truncate() rolls own texts back.
 */
#include "sheet/StringPool.h"

#include <algorithm>
#include <limits>

#include "sheet/SheetError.h"

namespace vip::sheet {

StringPool::StringPool(std::shared_ptr<const StringPool> base)
    : m_base(std::move(base)), m_baseSize(m_base ? m_base->size() : 0) {}

std::uint32_t StringPool::add(std::string_view text) {
  if (size() >= std::numeric_limits<std::uint32_t>::max())
    throw SheetError(SheetError::Kind::Limits, "too many strings in the workbook");
  m_chars.append(text);
  m_ends.push_back(m_chars.size());
  return static_cast<std::uint32_t>(size() - 1);
}

void StringPool::truncate(std::size_t size) {
  // A size below the base, or not below the current size, changes nothing, so the base is never
  // cut.
  if (size < m_baseSize || size >= this->size()) return;
  const std::size_t keep = size - m_baseSize;
  // With a base of 10 and a size of 12, keep is 2 and the run ends where own text 1 ended.
  m_chars.resize(keep == 0 ? 0 : m_ends[keep - 1]);
  m_ends.resize(keep);
}

void StringPool::reserve(std::size_t count, std::size_t bytesEach) {
  m_ends.reserve(m_ends.size() + count);
  m_chars.reserve(m_chars.size() + count * bytesEach);
}

void StringPool::noSuchString(std::uint32_t index) const {
  throw SheetError(SheetError::Kind::Malformed, "a cell refers to string " + std::to_string(index) +
                                                    " of " + std::to_string(size()));
}

}  // namespace vip::sheet
