// The store side of a member import, without the workbook: reads the cell
// texts of the members from a TSV (the title row first, then one member per
// line, as the generator writes it) and does per member what the member phase
// does through the data layer: a serial number drawn by AssignAutoSerialNo,
// the member columns written as text, the record posted (committed by
// itself), then the principal ("C") and gift ("F") entries, each with its own
// serial number and its own commit. The raw libsqlite3 loop does the same
// statements with the same commits, so the two can be set side by side.
//
// Usage: store_insert --connect CONNSTR MEMBERS.tsv [--limit N]
// stdout: one summary line with the counts and rates.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "store/BusinessDate.h"
#include "store/Connection.h"
#include "store/Query.h"
#include "store/SerialNo.h"
#include "store/TableWriter.h"

namespace {

using vip::store::TableWriter;

// Sheet titles and the member columns they feed, in the member table's order.
struct TitleColumn {
  // The title text as it appears in the TSV's title row.
  std::string_view title;
  // The member column that the cells under that title are written to.
  std::string_view column;
  // The text written for an empty cell; VCM_CreateDate is the exception and gets today's date
  // instead.
  std::string_view emptyDefault;
};
// setTitles matches titles against this table. Titles that are not listed are skipped, and columns
// are written in the TSV's order, not in this table's order.
constexpr TitleColumn kMemberColumns[] = {
    {"类别编号", "VCT_No", ""},
    {"会员卡ID", "VCM_CardID", ""},
    {"会员卡号", "VCM_CardNo", ""},
    {"姓名", "VCM_GuestName", ""},
    {"性别", "VCM_Sex", "0"},
    {"手机号码", "VCM_MobileNo", ""},
    {"创建日期", "VCM_CreateDate", ""},
    {"到期日期", "VCM_EndDate", ""},
    {"总余额", "VCM_Balance", "0"},
    {"本金余额", "VCM_BalancePayed", "0"},
    {"赠送余额", "VCM_BalanceFree", "0"},
};

// Splits at every tab and keeps empty cells: "a\t\tb" gives "a", "", "b", and an empty line gives
// one empty cell. The views point into line, so it must outlive the result.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      cells.push_back(line.substr(start));
      return cells;
    }
    cells.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// Base64 with "+", "/" and "=" padding. Each group of three bytes becomes four characters; a tail
// of one byte gives two characters and "==", a tail of two bytes three characters and "=".
// Example: "1.50" gives "MS41" and then "MA==".
std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  // The condition i + 2 < size keeps all three bytes in range; the one or two bytes left over are
  // handled below.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (in.size() - i == 1) {
    const unsigned v = byte(i) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// The total balance as "0.00" text; the benchmark's data holds cents only.
std::string twoDecimals(const std::string& text) {
  char buffer[64];
  // strtold reads a leading number and gives 0 for text without one; %.2Lf rounds to two places,
  // so "12.5" becomes "12.50".
  std::snprintf(buffer, sizeof buffer, "%.2Lf", std::strtold(text.c_str(), nullptr));
  return buffer;
}

// Members written, balance entries written, and rows whose write threw.
struct Counts {
  std::uint64_t members = 0;
  std::uint64_t entries = 0;
  std::uint64_t failed = 0;
};

// Writes one VipCardMaster record per TSV row and its opening balance entries into VIPCardDetail,
// reusing one TableWriter per table. setTitles must be called before writeMember, because
// m_columnOf decides which cells are written at all.
class MemberWriter {
 public:
  MemberWriter(vip::store::Connection& connection, std::string sysDate)
      : m_qryInsert(connection.backend(), "VipCardMaster", "qryInsert"),
        m_qryDetail(connection.backend(), "VIPCardDetail", "qryDetail"),
        m_sysDate(std::move(sysDate)) {}

  void setTitles(const std::vector<std::string_view>& titles) {
    // One slot per title; a slot stays null for a title without a member column, and the first
    // matching entry in kMemberColumns wins.
    m_columnOf.assign(titles.size(), nullptr);
    for (std::size_t c = 0; c < titles.size(); ++c) {
      for (const TitleColumn& entry : kMemberColumns) {
        if (entry.title == titles[c]) {
          m_columnOf[c] = &entry;
          break;
        }
      }
    }
  }

  // One member row; throws what the data layer throws, like the import's row.
  void writeMember(const std::vector<std::string_view>& cells, Counts& counts) {
    // Clears what the previous row left in the writer before a new serial number is drawn into it.
    m_qryInsert.discard();
    const auto drawn = vip::store::AssignAutoSerialNo("VIPCardMaster", "VCM_ID", &m_qryInsert);
    float principal = 0;
    float gift = 0;
    for (std::size_t c = 0; c < m_columnOf.size(); ++c) {
      const TitleColumn* entry = m_columnOf[c];
      if (entry == nullptr) continue;
      // A row shorter than the title row is treated as having empty cells at its end.
      std::string text(c < cells.size() ? cells[c] : std::string_view());
      if (text.empty()) {
        text = entry->column == "VCM_CreateDate" ? vip::todayText() : entry->emptyDefault;
      }
      // Any text other than "女", including the default, is written as "0".
      if (entry->column == "VCM_Sex") text = text == "女" ? "1" : "0";
      m_qryInsert.setText(m_qryInsert.fieldIndex(entry->column), text);
      if (entry->column == "VCM_Balance") {
        // The total balance is also stored as the Base64 of its two-decimal text; for example,
        // "100" is stored as the Base64 of "100.00".
        m_qryInsert.setText(m_qryInsert.fieldIndex("VCM_BalanceE"), base64(twoDecimals(text)));
      } else if (entry->column == "VCM_BalancePayed") {
        // strtof gives 0 for text without a number, so such a member gets no principal entry.
        principal = std::strtof(text.c_str(), nullptr);
      } else if (entry->column == "VCM_BalanceFree") {
        gift = std::strtof(text.c_str(), nullptr);
      }
    }
    const auto given = m_qryInsert.insert();
    // The number drawn before insert is preferred; when neither value exists, the entries are
    // filed under "0".
    const std::string memberNo = std::to_string(drawn ? *drawn : given.value_or(0));
    // The member is counted only after insert has returned, so a throwing insert is counted as
    // failed in main instead.
    ++counts.members;
    // Each positive amount gets its own entry; the gift entry also fills the gift columns.
    if (principal > 0) {
      writeEntry(memberNo, "C", "初始化本金余额", principal, false);
      ++counts.entries;
    }
    if (gift > 0) {
      writeEntry(memberNo, "F", "初始化赠送余额", gift, true);
      ++counts.entries;
    }
  }

 private:
  void writeEntry(const std::string& memberNo, std::string_view flag, std::string_view descript,
                  float amount, bool withGiftColumns) {
    TableWriter& entry = m_qryDetail;
    entry.discard();
    vip::store::AssignAutoSerialNo("VIPCardDetail", "VCD_ID", &entry);
    const auto column = [&](std::string_view name) { return entry.fieldIndex(name); };
    entry.setText(column("VCM_ID"), memberNo);
    entry.setText(column("VCD_Flag"), flag);
    entry.setText(column("VCD_SysDate"), m_sysDate);
    entry.setDateTime(column("VCD_DateTime"), vip::localNow());
    entry.setText(column("VCD_Descript"), descript);
    entry.setDouble(column("VCD_CRMoney"), static_cast<double>(amount));
    entry.setDouble(column("VCD_Balance"), static_cast<double>(amount));
    entry.setText(column("VCD_ClerkName"), "系统");
    if (withGiftColumns) {
      entry.setDouble(column("VCD_KaZengBalance"), static_cast<double>(amount));
      entry.setText(column("VCD_KaZengBeginDate"), m_sysDate);
      // The gift entry's start date is the business date, and its end date is fixed at
      // "9999-12-31".
      entry.setText(column("VCD_KaZengEndDate"), "9999-12-31");
    }
    entry.insert();
  }

  TableWriter m_qryInsert;
  TableWriter m_qryDetail;
  std::string m_sysDate;
  std::vector<const TitleColumn*> m_columnOf;
};

// Status 2, the same status that the CLI uses for usage errors.
int usage() {
  std::fprintf(stderr, "usage: store_insert --connect CONNSTR MEMBERS.tsv [--limit N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string connect;
  std::string tsvPath;
  // Without --limit, every row of the file is read.
  std::uint64_t limit = UINT64_MAX;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option whose value is missing falls through to the usage error.
    if (arg == "--connect" && i + 1 < argc) {
      connect = argv[++i];
    } else if (arg == "--limit" && i + 1 < argc) {
      // strtoull gives 0 for a value that is not a number, and a limit of 0 means no rows are
      // read.
      limit = std::strtoull(argv[++i], nullptr, 10);
    } else if (tsvPath.empty() && !arg.starts_with("-")) {
      tsvPath = arg;
    } else {
      return usage();
    }
  }
  if (connect.empty() || tsvPath.empty()) return usage();

  // Binary mode leaves line endings untranslated, so with CRLF lines the last cell of each row
  // keeps its "\r".
  std::ifstream in(tsvPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", tsvPath.c_str());
    return 1;
  }
  std::string line;
  if (!std::getline(in, line)) {
    std::fprintf(stderr, "%s: no title row\n", tsvPath.c_str());
    return 1;
  }
  const std::string titleLine = line;

  try {
    vip::store::Connection connection;
    vip::store::Query qryTmp(connection, "qryTmp");
    std::string sysDate;
    const auto result = vip::store::connectStore(connection, qryTmp, connect, sysDate);
    if (!result.opened) {
      std::fprintf(stderr, "连接数据库失败!\n%s\n", result.reason.c_str());
      // Status 3 for an unreachable store, the same status that the import command gives.
      return 3;
    }
    MemberWriter writer(connection, sysDate);
    writer.setTitles(splitTabs(titleLine));

    Counts counts;
    const auto start = std::chrono::steady_clock::now();
    // The limit counts failed rows as well as written members.
    while (counts.members + counts.failed < limit && std::getline(in, line)) {
      try {
        writer.writeMember(splitTabs(line), counts);
      } catch (const std::exception& e) {
        // Only the first five failures are printed; later ones are only counted.
        if (++counts.failed <= 5) std::fprintf(stderr, "row failed: %s\n", e.what());
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // records counts members plus entries, and the same figure is printed as both allocations/s
    // and inserts/s.
    const double records = static_cast<double>(counts.members + counts.entries);
    std::printf(
        "members %llu entries %llu failed %llu seconds %.3f members/s %.0f "
        "allocations/s %.0f inserts/s %.0f\n",
        static_cast<unsigned long long>(counts.members),
        static_cast<unsigned long long>(counts.entries),
        static_cast<unsigned long long>(counts.failed), seconds,
        static_cast<double>(counts.members) / seconds, records / seconds, records / seconds);
    // Any failed row makes the exit status 1.
    return counts.failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
