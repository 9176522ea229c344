#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vip::sheet {

// The texts that text cells refer to by index, kept in one run of characters
// (a string costs its bytes and one offset, not a string object each). A
// pool may stand on a base pool, the workbook's shared strings: indexes
// below the base's size are the base's, the pool's own follow them, so a
// sheet or a row adds its own texts without copying the shared ones.
class StringPool {
 public:
  StringPool() = default;
  explicit StringPool(std::shared_ptr<const StringPool> base);

  // Adds a text and returns its index. Throws SheetError (limits) past
  // 2^32 - 1 texts.
  std::uint32_t add(std::string_view text);
  // Throws SheetError (malformed) for an index the pool does not hold.
  std::string_view at(std::uint32_t index) const {
    if (index < m_baseSize) return m_base->at(index);
    const std::size_t own = index - m_baseSize;
    if (own >= m_ends.size()) noSuchString(index);
    const std::size_t begin = own == 0 ? 0 : m_ends[own - 1];
    return std::string_view(m_chars).substr(begin, m_ends[own] - begin);
  }
  // Every text, the base's included.
  std::size_t size() const { return m_baseSize + m_ends.size(); }
  // Drops the pool's own texts from index `size` on (a row's texts once it
  // has been read); the base is never touched.
  void truncate(std::size_t size);
  // A hint of how many texts of about how many bytes each are coming.
  void reserve(std::size_t count, std::size_t bytesEach);

 private:
  [[noreturn]] void noSuchString(std::uint32_t index) const;

  std::shared_ptr<const StringPool> m_base;
  std::size_t m_baseSize = 0;
  std::string m_chars;
  std::vector<std::size_t> m_ends;
};

}  // namespace vip::sheet
