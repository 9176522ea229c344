/*
 * Turns a rehearsal's result into what the check shows: the report lines with each phase's failing
 * rows spliced in, the one-line notice, the warning total and the clean verdict. checkReportLines
 * walks report.parts alongside kPhases, copying the report up to each part's recorded end and
 * inserting that phase's failing-rows line there. checkWarnings adds the report's own warnings to
 * both phase tallies' warnings. The report lines, the notice and checkClean all use that sum, so
 * they agree.
 */
#include "import/CheckVerdict.h"

namespace vip::import {

namespace {

constexpr Phase kPhases[] = {Phase::Categories, Phase::Members};

std::string failingRowsLine(const PhaseTally& tally) {
  return "将导入失败的行:" + std::to_string(tally.failedRows.size()) + "行(" +
         rowListText(tally.failedRows) + ")";
}

std::string phaseVerdict(Phase phase, const PhaseTally& tally) {
  return std::string(phase == Phase::Categories ? "会员类别" : "会员资料") +
         std::to_string(tally.dataRows) + "行中" + std::to_string(tally.failedRows.size()) +
         "行将失败";
}

}  // namespace

int checkWarnings(const CheckResult& result) {
  return result.report.warnings + result.tally.categories.warnings + result.tally.members.warnings;
}

std::vector<std::string> checkReportLines(const CheckResult& result) {
  const CheckReport& report = result.report;
  std::vector<std::string> lines;
  std::size_t next = 0;
  // Part i belongs to kPhases[i], categories first; any part beyond the two phases is copied only
  // as part of the tail.
  for (std::size_t part = 0; part < report.parts.size() && part < std::size(kPhases); ++part) {
    const CheckReport::Part& span = report.parts[part];
    const PhaseTally& tally = result.tally.of(kPhases[part]);
    // For a clean part, span.end is the index of its "未发现问题", so that line is not copied here.
    lines.insert(lines.end(), report.lines.begin() + static_cast<long>(next),
                 report.lines.begin() + static_cast<long>(span.end));
    next = span.end;
    if (tally.failedRows.empty()) continue;
    lines.push_back(failingRowsLine(tally));
    if (span.clean) ++next;  // "未发现问题" no longer holds
  }
  // The lines after the last part, including the closing warning line rewritten below.
  lines.insert(lines.end(), report.lines.begin() + static_cast<long>(next), report.lines.end());
  // The total of the report's findings and the texts the run would cut.
  if (!lines.empty() && lines.back().rfind("警告共", 0) == 0)
    lines.back() = "警告共" + std::to_string(checkWarnings(result)) + "个";
  return lines;
}

std::string checkNotice(const CheckResult& result) {
  std::string notice = "检查完毕:";
  for (const Phase phase : kPhases) {
    const PhaseTally& tally = result.tally.of(phase);
    // A phase the run never reached gets no verdict in the notice.
    if (!tally.started) continue;
    notice += phaseVerdict(phase, tally) + ";";
  }
  if (result.report.storedCardNumbers > 0)
    notice += "会员卡号已在数据库中" + std::to_string(result.report.storedCardNumbers) + "个;";
  notice += "警告" + std::to_string(checkWarnings(result)) + "个";
  return notice;
}

bool checkClean(const CheckResult& result) {
  for (const Phase phase : kPhases)
    if (!result.tally.of(phase).failedRows.empty()) return false;
  return checkWarnings(result) == 0;
}

bool foundStoredCards(const CheckResult& result) {
  return result.report.storedCardNumbers > 0 || result.report.storedCardIds > 0;
}

}  // namespace vip::import
