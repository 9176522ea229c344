#include "import/MemberRow.h"

#include <array>
#include <string>

#include "common/DateTime.h"
#include "common/Messages.h"
#include "import/BalanceFormat.h"
#include "import/Base64.h"
#include "import/ColumnTables.h"
#include "import/TruncationLog.h"
#include "store/SerialNo.h"
#include "store/Statement.h"

namespace vip::import {

namespace {

// The titles of the columns that name a card, in the order a skip is decided.
constexpr std::array<std::string_view, 2> kCardTitles = {"会员卡号", "会员卡ID"};

}  // namespace

MemberRow::MemberRow(RowLog& log, store::TableWriter& qryInsert, const TitleRow& titles,
                     const std::string& sysDate, const FormatSettings& settings,
                     StoredCards storedCards)
    : m_log(log),
      m_qryInsert(qryInsert),
      m_titles(titles),
      m_openingBalance(log, qryInsert.backend(), sysDate, settings),
      m_settings(settings),
      m_storedCards(storedCards),
      m_plan(titles, VipMasterTitles, VipMasterFields, qryInsert.fields()),
      m_balanceE(qryInsert.findField("VCM_BalanceE")) {
  for (const std::string_view field : VipMasterFields) {
    m_roles.push_back(field == "VCM_Sex"            ? Role::Sex
                      : field == "VCM_CreateDate"   ? Role::CreateDate
                      : field == "VCM_Balance"      ? Role::Balance
                      : field == "VCM_BalancePayed" ? Role::Principal
                      : field == "VCM_BalanceFree"  ? Role::Gift
                                                    : Role::Plain);
  }
}

RowImporter::Result MemberRow::import(int row) {
  m_saved.reset();
  if (m_storedCards == StoredCards::Skip) {
    if (const std::optional<std::string> line = storedCard(row)) {
      m_log.rowSkipped(Phase::Members, *line);
      return Result::Skipped;
    }
  }
  const std::optional<std::int32_t> drawn =
      store::AssignAutoSerialNo("VIPCardMaster", "VCM_ID", &m_qryInsert);
  Amounts amounts;
  m_titles.forEachColumn(row, [&](std::size_t slot, std::string& value) {
    if (const ColumnPlan::Column* column = m_plan.at(slot)) writeColumn(*column, value, amounts);
  });
  // Where the store numbers members itself, the number exists only once the
  // record is saved, and the entries must carry it: a store that cannot give
  // it back fails the row rather than saving a member nobody can find.
  const std::optional<std::int64_t> given =
      m_qryInsert.insert(drawn ? store::IdentityNeed::Optional : store::IdentityNeed::Required);
  const std::int64_t memberNo = drawn ? *drawn : given.value_or(0);
  m_saved = memberNo;
  logTruncations(m_log, Phase::Members, row, m_qryInsert);
  if (amounts.principal > 0 || amounts.gift > 0) {
    m_openingBalance.write(row, memberNo, amounts.principal, amounts.gift);
  }
  return Result::Imported;
}

std::optional<std::string> MemberRow::storedCard(int row) const {
  // The text a card column of this row would save: the last column with
  // that title wins, as it does when the columns are written.
  std::array<std::string, kCardTitles.size()> texts;
  std::array<std::optional<std::size_t>, kCardTitles.size()> fields;
  m_titles.forEachColumn(row, [&](std::size_t slot, std::string_view value) {
    const ColumnPlan::Column* column = m_plan.at(slot);
    if (column == nullptr || !column->field) return;
    for (std::size_t i = 0; i < kCardTitles.size(); ++i) {
      if (VipMasterTitles[column->entry] != kCardTitles[i]) continue;
      texts.at(i) = value;
      fields.at(i) = column->field;
    }
  });
  for (std::size_t i = 0; i < kCardTitles.size(); ++i) {
    if (!fields.at(i) || texts.at(i).empty()) continue;
    const std::size_t field = *fields.at(i);
    const store::ResultSet found = m_qryInsert.backend().query(
        store::Statement::text("SELECT 1 FROM " + m_qryInsert.table() + " WHERE " +
                               m_qryInsert.fields()[field].name + "=?"),
        {m_qryInsert.valueFor(field, texts.at(i))});
    if (!found.rows.empty())
      return "跳过第" + std::to_string(row) + "行会员资料:" + std::string(kCardTitles[i]) + "'" +
             vip::messageText(texts.at(i)) + "'已存在";
  }
  return std::nullopt;
}

std::size_t MemberRow::fieldOf(const ColumnPlan::Column& column) const {
  if (!column.field) m_qryInsert.throwFieldNotFound(VipMasterFields[column.entry]);
  return *column.field;
}

void MemberRow::writeColumn(const ColumnPlan::Column& column, std::string& value,
                            Amounts& amounts) {
  const Role role = m_roles[column.entry];
  // A plain column takes the cell's text as it stands.
  if (role == Role::Plain) {
    m_qryInsert.setText(fieldOf(column), std::move(value));
    return;
  }
  // What an empty cell of a known member column becomes.
  std::string today;
  std::string_view text = value;
  if (text.empty()) {
    if (role == Role::CreateDate) {
      today = todayText();
      text = today;
    } else if (role != Role::Plain) {
      text = "0";
    }
  }
  // "女" is the only text that codes a woman; anything else is stored as a man.
  if (role == Role::Sex) text = text == "女" ? "1" : "0";
  // The text goes into its column first, so a column that refuses it fails
  // the row with the column's own message before the number is read.
  m_qryInsert.setText(fieldOf(column), text);
  const char separator = m_settings.decimalSeparator;
  if (role == Role::Balance) {
    if (!m_balanceE) m_qryInsert.throwFieldNotFound("VCM_BalanceE");
    m_qryInsert.setText(*m_balanceE, EncodeBase64(formatBalance(text, separator)));
  } else if (role == Role::Principal) {
    amounts.principal = readAmount(text, separator);
  } else if (role == Role::Gift) {
    amounts.gift = readAmount(text, separator);
  }
}

}  // namespace vip::import
