#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/FormatSettings.h"
#include "import/RowLog.h"
#include "store/Backend.h"
#include "store/TableWriter.h"

namespace vip::import {

// The opening-balance entries of a freshly saved member in VIPCardDetail: a
// "C" entry for the principal, an "F" entry for the gift, each numbered from
// the counter table and saved on its own through qryDetail.
class OpeningBalance {
 public:
  OpeningBalance(RowLog& log, store::Backend& backend, const std::string& sysDate,
                 const FormatSettings& settings);

  // Writes the entries due (an amount strictly above 0); `row` is the sheet
  // row, for the truncation warnings. Throws the first failure.
  void write(int row, std::int64_t memberNo, double principal, double gift);

 private:
  enum class Kind { Principal, Gift };
  // The entry's columns, in the order they are written.
  enum Column {
    kMemberId,
    kFlag,
    kSysDate,
    kDateTime,
    kDescript,
    kCrMoney,
    kBalance,
    kClerkName,
    kKaZengBalance,
    kKaZengBeginDate,
    kKaZengEndDate,
    kColumnCount
  };
  void writeEntry(int row, Kind kind, std::int64_t memberNo, double amount);
  // The writer on VIPCardDetail, described when the first entry is written
  // (a store without the table fails that entry, and each one after it).
  store::TableWriter& qryDetail();
  // The index of a column in the table; throws "qryDetail: Field ... not found".
  std::size_t field(Column column) const;

  RowLog& m_log;
  store::Backend& m_backend;
  const std::string& m_sysDate;
  const FormatSettings& m_settings;
  std::optional<store::TableWriter> m_qryDetail;
  std::array<std::optional<std::size_t>, kColumnCount> m_fields;
};

}  // namespace vip::import
