#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/FormatSettings.h"
#include "import/ColumnPlan.h"
#include "import/OpeningBalance.h"
#include "import/RowImporter.h"
#include "import/RowLog.h"
#include "import/TitleRow.h"
#include "store/TableWriter.h"

namespace vip::import {

// The data rows of the member workbook into VipCardMaster records: the
// number from the counter table, the cells under known titles with their
// defaults and the sex code, the total balance a second time in Base64, the
// save, then the opening-balance entries.
class MemberRow final : public RowImporter {
 public:
  // What a row whose card the store already holds does.
  enum class StoredCards { Import, Skip };

  // `qryInsert` writes VipCardMaster; the entries carry `sysDate`.
  MemberRow(RowLog& log, store::TableWriter& qryInsert, const TitleRow& titles,
            const std::string& sysDate, const FormatSettings& settings,
            StoredCards storedCards = StoredCards::Import);

  // Fills and saves the record and its entries; throws the row's first
  // failure (after the save, the member record stays).
  Result import(int row) override;
  void discard() override { m_qryInsert.discard(); }
  std::optional<std::int64_t> savedRecord() const override { return m_saved; }

 private:
  // What a member column does beyond taking its text.
  enum class Role { Plain, Sex, CreateDate, Balance, Principal, Gift };
  struct Amounts {
    double principal = 0;
    double gift = 0;
  };
  // `value` is the cell's text; a plain column takes it over.
  void writeColumn(const ColumnPlan::Column& column, std::string& value, Amounts& amounts);
  std::size_t fieldOf(const ColumnPlan::Column& column) const;
  // With StoredCards::Skip: the skip line when the row's card number (or
  // card ID) is already in the store.
  std::optional<std::string> storedCard(int row) const;

  RowLog& m_log;
  store::TableWriter& m_qryInsert;
  const TitleRow& m_titles;
  OpeningBalance m_openingBalance;
  const FormatSettings& m_settings;
  StoredCards m_storedCards;
  ColumnPlan m_plan;
  std::vector<Role> m_roles;              // by entry of the member column table
  std::optional<std::size_t> m_balanceE;  // VCM_BalanceE
  std::optional<std::int64_t> m_saved;    // the member number once saved
};

}  // namespace vip::import
