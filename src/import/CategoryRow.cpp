/*
 * Saves one category row per call. Each non-empty cell under a planned title is written as text,
 * the three price-list fields are set to 1, the record is inserted, and any truncation is logged.
 */
#include "import/CategoryRow.h"

#include <array>
#include <string>
#include <string_view>

#include "import/ColumnTables.h"
#include "import/TruncationLog.h"

namespace vip::import {

namespace {

// Every category gets price list 1 for the rooms, the bar and the shop.
constexpr std::array<std::string_view, 3> kPriceIdFields = {
    "VCT_BaoFangPriceID", "VCT_JiuBaPriceID", "VCT_ChaoShiPriceID"};

}  // namespace

CategoryRow::CategoryRow(RowLog& log, store::TableWriter& qryInsert, const TitleRow& titles)
    : m_log(log),
      m_qryInsert(qryInsert),
      m_titles(titles),
      m_plan(titles, VipTypeTitles, VipTypeFields, qryInsert.fields()) {
  // Field positions are looked up once. A missing field is kept as empty, so construction succeeds
  // and each row fails instead.
  for (std::size_t i = 0; i < kPriceIdFields.size(); ++i)
    m_priceIds.at(i) = qryInsert.findField(kPriceIdFields[i]);
}

RowImporter::Result CategoryRow::import(int row) {
  m_titles.forEachColumn(row, [&](std::size_t slot, std::string& value) {
    // An empty cell leaves the column to the store's default.
    if (value.empty()) return;
    if (const ColumnPlan::Column* column = m_plan.at(slot)) {
      if (!column->field) m_qryInsert.throwFieldNotFound(VipTypeFields[column->entry]);
      // The cell's text is moved into the writer, so the value is consumed here.
      m_qryInsert.setText(*column->field, std::move(value));
    }
  });
  for (std::size_t i = 0; i < kPriceIdFields.size(); ++i) {
    const std::optional<std::size_t> field = m_priceIds.at(i);
    if (!field) m_qryInsert.throwFieldNotFound(kPriceIdFields[i]);
    m_qryInsert.setInteger(*field, 1);
  }
  m_qryInsert.insert();
  logTruncations(m_log, Phase::Categories, row, m_qryInsert);
  return Result::Imported;
}

}  // namespace vip::import
