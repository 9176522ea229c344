#pragma once

#include <cstdint>
#include <string>

namespace vip::sheet {

class StringPool;
class XlsxArchive;

// The workbook's shared string table, read into a string pool so that a
// cell's t="s" index is its pool index.
class XlsxSharedStrings {
 public:
  // A cap far above any real workbook, which bounds the pool's bookkeeping
  // for a package whose strings are empty elements inflated from nothing.
  static constexpr std::uint32_t kMaxStrings = 16u << 20;

  // Adds the strings to `pool` (which must be empty) and returns how many
  // there are.
  static std::uint32_t read(XlsxArchive& archive, const std::string& part, StringPool& pool);
};

}  // namespace vip::sheet
