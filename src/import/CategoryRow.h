#pragma once

#include <array>
#include <optional>

#include "import/ColumnPlan.h"
#include "import/RowImporter.h"
#include "import/RowLog.h"
#include "import/TitleRow.h"
#include "store/TableWriter.h"

namespace vip::import {

// The data rows of the category workbook into VipCardType records: the
// cells under known titles, the three price IDs set to 1, then the save.
class CategoryRow final : public RowImporter {
 public:
  // `qryInsert` writes VipCardType.
  CategoryRow(RowLog& log, store::TableWriter& qryInsert, const TitleRow& titles);

  // Fills and saves the row's record; throws the row's first failure.
  Result import(int row) override;
  void discard() override { m_qryInsert.discard(); }

 private:
  RowLog& m_log;
  store::TableWriter& m_qryInsert;
  const TitleRow& m_titles;
  ColumnPlan m_plan;
  std::array<std::optional<std::size_t>, 3> m_priceIds;
};

}  // namespace vip::import
