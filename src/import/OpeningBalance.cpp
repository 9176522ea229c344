/*
 * Writes the opening-balance entries of one member into VIPCardDetail. A positive principal gives
 * an entry flagged "C"; a positive gift gives one flagged "F" that also carries the gift balance
 * and its dates. The writer is opened on the first entry, and the field positions are found then
 * and kept. A field the table lacks fails an entry only when that entry sets it. Each entry draws
 * its own serial number, is saved, and has its cut texts logged under the member row.
 */
#include "import/OpeningBalance.h"

#include "common/DateTime.h"
#include "import/TruncationLog.h"
#include "store/SerialNo.h"

namespace vip::import {

namespace {

// m_fields and this list are indexed by the same Column value, so their order must match those
// constants.
constexpr const char* kFieldNames[] = {
    "VCM_ID",
    "VCD_Flag",
    "VCD_SysDate",
    "VCD_DateTime",
    "VCD_Descript",
    "VCD_CRMoney",
    "VCD_Balance",
    "VCD_ClerkName",
    "VCD_KaZengBalance",
    "VCD_KaZengBeginDate",
    "VCD_KaZengEndDate",
};

}  // namespace

OpeningBalance::OpeningBalance(RowLog& log, store::Backend& backend, const std::string& sysDate,
                               const FormatSettings& settings)
    : m_log(log), m_backend(backend), m_sysDate(sysDate), m_settings(settings) {}

// Zero or negative amounts write nothing; the principal entry comes before the gift entry.
void OpeningBalance::write(int row, std::int64_t memberNo, double principal, double gift) {
  if (principal > 0) writeEntry(row, Kind::Principal, memberNo, principal);
  if (gift > 0) writeEntry(row, Kind::Gift, memberNo, gift);
}

store::TableWriter& OpeningBalance::qryDetail() {
  if (!m_qryDetail) {
    m_qryDetail.emplace(m_backend, "VIPCardDetail", "qryDetail", m_settings);
    for (std::size_t i = 0; i < m_fields.size(); ++i)
      m_fields.at(i) = m_qryDetail->findField(kFieldNames[i]);
  }
  // A record an entry left behind when it failed is dropped, not saved.
  m_qryDetail->discard();
  return *m_qryDetail;
}

std::size_t OpeningBalance::field(Column column) const {
  if (!m_fields.at(column)) m_qryDetail->throwFieldNotFound(kFieldNames[column]);
  return *m_fields.at(column);
}

void OpeningBalance::writeEntry(int row, Kind kind, std::int64_t memberNo, double amount) {
  store::TableWriter& entry = qryDetail();
  store::AssignAutoSerialNo("VIPCardDetail", "VCD_ID", &entry);
  const bool gift = kind == Kind::Gift;
  // The member's number goes to the entry as text, as the entry has always
  // carried it.
  entry.setText(field(kMemberId), std::to_string(memberNo));
  entry.setText(field(kFlag), gift ? "F" : "C");
  entry.setText(field(kSysDate), m_sysDate);
  entry.setDateTime(field(kDateTime), localNow());
  entry.setText(field(kDescript), gift ? "初始化赠送余额" : "初始化本金余额");
  entry.setDouble(field(kCrMoney), amount);
  entry.setDouble(field(kBalance), amount);
  entry.setText(field(kClerkName), "系统");
  // A principal entry sets none of these three fields.
  if (gift) {
    entry.setDouble(field(kKaZengBalance), amount);
    entry.setText(field(kKaZengBeginDate), m_sysDate);
    entry.setText(field(kKaZengEndDate), "9999-12-31");
  }
  entry.insert();
  logTruncations(m_log, Phase::Members, row, entry);
}

}  // namespace vip::import
