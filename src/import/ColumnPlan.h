#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "import/TitleRow.h"
#include "store/Value.h"

namespace vip::import {

// Which store column each sheet column feeds, fixed for a phase once the
// title row is read and the target opened: the title's entry in the column
// table (the first equal title wins) and that entry's field in the target.
class ColumnPlan {
 public:
  struct Column {
    std::size_t entry = 0;             // in the column table
    std::optional<std::size_t> field;  // in the target's fields; none: the store lacks it
  };

  // `target` is the target table's description; its columns are found
  // without regard to letter case.
  ColumnPlan(const TitleRow& titles, std::span<const std::string_view> tableTitles,
             std::span<const std::string_view> tableFields,
             const std::vector<store::FieldDef>& target);
  // The entries alone, for a reader that writes nothing (no column has a
  // field).
  ColumnPlan(const TitleRow& titles, std::span<const std::string_view> tableTitles);

  // The column a title slot feeds; nullptr for a title in no entry (and for
  // a column without a title). Throws the failure of a title that could not
  // be read, as reading it would.
  const Column* at(std::size_t slot) const;

  // The slot whose cell a record keeps for a table entry when the row
  // writes every cell it has (a member row): with two columns of one
  // title, the later one's value is written last. None where no title is
  // the entry's.
  std::optional<std::size_t> lastSlotOf(std::size_t entry) const;

 private:
  const TitleRow& m_titles;
  std::vector<std::optional<Column>> m_columns;        // by slot
  std::vector<std::optional<std::size_t>> m_lastSlot;  // by entry
};

// The first entry whose title equals `title` byte for byte (case and blanks
// count, nothing is trimmed); nothing when no title matches.
std::optional<std::size_t> findTitle(std::span<const std::string_view> titles,
                                     std::string_view title);

}  // namespace vip::import
