#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/Backend.h"

namespace vip::store {

// The key of a counter in AutoSerialNo: the column name, an underscore, the
// table name, in the letter case the caller gives ("VCM_ID_VIPCardMaster"
// although the member phase opens the table as "VipCardMaster").
std::string counterKey(std::string_view table, std::string_view column);

// The highest number a counter holds: ASN_NO is a 32-bit integer.
inline constexpr std::int64_t kLastSerialNumber = 2147483647;

// The serial numbers of one numbered column (VCM_ID of VIPCardMaster,
// VCD_ID of VIPCardDetail): the identity test, and where the store does not
// number the column itself, the next number of its counter. Per record the
// backend draws it with the allocation batch; inside a transaction it comes
// from a block of the transaction's size, drawn once.
class Numbering {
 public:
  Numbering(Backend& backend, std::string table, std::string column);

  // The number for a freshly appended record; nothing where the store
  // numbers the column itself when the record is saved. A failure leaves
  // the counter as it was (a number drawn is used up, as by the batch).
  std::optional<std::int32_t> next();

  const std::string& table() const { return m_table; }
  const std::string& column() const { return m_column; }

 private:
  Backend& m_backend;
  std::string m_table;
  std::string m_column;
};

}  // namespace vip::store
