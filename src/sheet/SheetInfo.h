#pragma once

#include <string>

namespace vip::sheet {

enum class SheetVisibility { Visible, Hidden, VeryHidden };

// One worksheet of a workbook, as its sheet list gives it. Chart, macro and
// module sheets hold no cells and are not in the list; `position` counts the
// worksheets alone, in the workbook's order (its tabs' order).
struct SheetInfo {
  int position = 1;  // 1-based
  std::string name;
  SheetVisibility visibility = SheetVisibility::Visible;
};

// A sheet's used range from A1: its last row and last column (1 × 1 for a
// sheet that holds nothing, as a spreadsheet program has it).
struct SheetRange {
  int rows = 1;
  int cols = 1;
  bool operator==(const SheetRange&) const = default;
};

}  // namespace vip::sheet
