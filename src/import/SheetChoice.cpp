#include "import/SheetChoice.h"

#include <exception>
#include <span>
#include <string_view>

#include "import/ColumnPlan.h"
#include "import/ColumnTables.h"
#include "sheet/WorkbookFile.h"

namespace vip::import {
namespace {

// The cells of a sheet's row 1 that are titles of the table; a sheet whose
// first row holding a cell is not row 1 has no titles.
int titlesOf(sheet::WorkbookFile& file, const sheet::SheetInfo& info,
             std::span<const std::string_view> titles) {
  const auto rows = file.firstRows(info);
  if (!rows->next() || rows->row() != 1) return 0;
  int found = 0;
  for (const sheet::Cell& cell : rows->cells()) {
    try {
      if (findTitle(titles, rows->text(cell))) ++found;
    } catch (const std::exception&) {
      // A title that cannot be read is no title.
    }
  }
  return found;
}

}  // namespace

const char* phaseDataName(Phase phase) {
  return phase == Phase::Categories ? "会员类别" : "会员资料";
}

std::optional<TitledSheet> titledSheetElsewhere(const std::string& path, Phase phase) {
  const std::span<const std::string_view> titles =
      phase == Phase::Categories ? std::span<const std::string_view>(VipTypeTitles)
                                 : std::span<const std::string_view>(VipMasterTitles);
  try {
    const auto file = sheet::WorkbookFile::open(path);
    const auto& sheets = file->sheets();
    if (sheets.size() < 2 || titlesOf(*file, sheets.front(), titles) > 0) return std::nullopt;
    std::optional<TitledSheet> best;
    for (std::size_t i = 1; i < sheets.size(); ++i) {
      const int found = titlesOf(*file, sheets[i], titles);
      if (found > 0 && (!best || found > best->titles)) best = TitledSheet{sheets[i], found};
    }
    return best;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vip::import
