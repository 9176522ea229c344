#include "import/ImportRun.h"

#include <exception>

#include "common/Error.h"
#include "import/CategoryRow.h"
#include "import/MemberRow.h"
#include "import/RowLoop.h"
#include "import/TitleRow.h"
#include "sheet/Workbook.h"
#include "store/StoreError.h"

namespace vip::import {

struct ImportRun::PhaseTexts {
  Phase phase;
  const char* startLine;
  const char* table;
  const char* failureLine;  // followed by the row number, then by the message
  const char* summary;      // followed by the row count, then by the imported count
};

namespace {

constexpr ImportRun::PhaseTexts kCategoryPhase = {Phase::Categories,
                                                  "正在导入会员类别，请耐心等待......",
                                                  "VipCardType", "会员类别失败:", "会员类别数量:"};
constexpr ImportRun::PhaseTexts kMemberPhase = {Phase::Members,
                                                "正在导入会员资料，请耐心等待......",
                                                "VipCardMaster", "会员资料失败:", "会员资料数量:"};

// A third number only where rows were left out on purpose.
std::string summaryText(const ImportRun::PhaseTexts& texts, int rows, int imported, int skipped) {
  std::string summary =
      texts.summary + std::to_string(rows) + " 成功导入数量:" + std::to_string(imported);
  if (skipped > 0) summary += " 跳过数量:" + std::to_string(skipped);
  return summary;
}

}  // namespace

ImportRun::ImportRun(Operator& op, store::Connection& connection, std::string sysDate,
                     const FormatSettings& settings, const Options& options)
    : m_operator(op),
      m_connection(connection),
      m_sysDate(std::move(sysDate)),
      m_settings(settings),
      m_options(options),
      m_rowLog(op, options.observer) {}

std::optional<std::string> ImportRun::refusal(const std::string& categoryPath,
                                              const std::string& memberPath) {
  if (categoryPath.empty()) return "请选择会员类别excel文件!";
  if (memberPath.empty()) return "请选择会员资料excel文件!";
  // Byte equality only: two spellings of one file are two paths here.
  if (categoryPath == memberPath) return "请选择不同的两个文件!";
  return std::nullopt;
}

ImportRun::Outcome ImportRun::run(const std::string& categoryPath, const std::string& memberPath) {
  if (const auto notice = refusal(categoryPath, memberPath)) {
    m_operator.msgBox(*notice);
    return Outcome::Refused;
  }
  m_operator.importStarted();

  // The rows log through m_rowLog, which holds a fast batch's lines until
  // the store has taken the whole batch.
  const std::optional<std::string> categorySummary = runPhase(
      kCategoryPhase, categoryPath, [this](const TitleRow& titles, store::TableWriter& qryInsert) {
        return std::make_unique<CategoryRow>(m_rowLog, qryInsert, titles);
      });
  if (!categorySummary) {
    reportMembersNotTried(memberPath);
    return Outcome::Interrupted;
  }
  const auto storedCards =
      m_options.skipExisting ? MemberRow::StoredCards::Skip : MemberRow::StoredCards::Import;
  const std::optional<std::string> memberSummary = runPhase(
      kMemberPhase, memberPath, [&](const TitleRow& titles, store::TableWriter& qryInsert) {
        return std::make_unique<MemberRow>(m_rowLog, qryInsert, titles, m_sysDate, m_settings,
                                           storedCards);
      });
  if (!memberSummary) return Outcome::Interrupted;

  m_operator.writeLog("");
  m_operator.writeLog("<<<");
  m_operator.writeLog("导入完毕");
  m_operator.writeLog(*categorySummary);
  m_operator.writeLog(*memberSummary);
  m_operator.writeLog(">>>");
  m_operator.msgBox("导入完毕");
  return Outcome::Completed;
}

std::optional<std::string> ImportRun::runPhase(const PhaseTexts& texts, const std::string& path,
                                               const MakeRows& makeRows) {
  m_operator.writeLog(texts.startLine);
  // A workbook that does not open ends the run here, with the reader's message.
  // The rows stream in order; a batch done again row by row asks for its
  // rows once more, so a batch's worth of them is kept.
  auto workbook = sheet::Workbook::stream(path, m_settings, m_options.sheets.of(texts.phase),
                                          m_options.commitEvery + 1);
  const int rowCount = workbook->rowCount();
  const int colCount = workbook->colCount();
  PhaseTally& tally = m_rowLog.tally().of(texts.phase);
  tally.started = true;
  tally.dataRows = rowCount > 1 ? rowCount - 1 : 0;
  // The target described once for the phase: "Select top 0 * from <table>".
  store::Backend& backend = m_connection.backend();
  store::TableWriter qryInsert(backend, texts.table, "qryInsert", m_settings);

  const TitleRow titles(*workbook, colCount);
  const std::unique_ptr<RowImporter> rows = makeRows(titles, qryInsert);
  RunObserver* observer = m_options.observer;
  if (observer != nullptr) observer->phaseStarted(texts.phase, path, *workbook);
  // However the phase ends, the observer hears of it while the workbook is open.
  struct PhaseEnd {
    RunObserver* observer;
    Phase phase;
    const sheet::Workbook& workbook;
    void now() {
      if (observer != nullptr) observer->phaseEnded(phase, workbook);
      observer = nullptr;
    }
    ~PhaseEnd() { now(); }
  } phaseEnd{observer, texts.phase, *workbook};

  m_operator.progress(texts.phase, 0, tally.dataRows);
  RowLoop loop(
      {texts.phase, texts.failureLine, rowCount, m_options.commitEvery, m_options.rehearsal},
      m_rowLog, backend, *rows);
  std::optional<int> stoppedAt;
  try {
    stoppedAt = loop.run();
  } catch (const RowLoop::Stopped& stopped) {
    tally.imported = loop.committedImported();
    m_rowLog.rowsNotImported(texts.phase, stopped.firstRowNotImported, rowCount,
                             "未导入(导入已停止)");
    abandon(texts, stopped.firstRowNotImported, loop.committedImported(), stopped.message,
            stopped.storeUnusable);
  }
  const int imported = loop.imported();
  tally.imported = imported;
  if (stoppedAt) {
    m_operator.writeLog(m_options.rehearsal
                            ? "检查已中断:第" + std::to_string(*stoppedAt) + "行及以后的行未检查"
                            : "导入已中断:第" + std::to_string(*stoppedAt) + "行及以后的行未导入");
    m_rowLog.rowsNotImported(texts.phase, *stoppedAt, rowCount, "未导入(导入已中断)");
    m_stop = Stop{texts.phase, *stoppedAt, imported};
    return std::nullopt;
  }
  if (texts.phase == Phase::Categories) m_categoriesImported = imported;

  std::string summary = summaryText(texts, rowCount - 1, imported, tally.skipped);
  m_operator.writeLog(">>>" + summary);
  phaseEnd.now();
  workbook->close();
  return summary;
}

void ImportRun::reportMembersNotTried(const std::string& memberPath) {
  RunObserver* observer = m_options.observer;
  if (observer == nullptr) return;
  try {
    const auto workbook =
        sheet::Workbook::stream(memberPath, m_settings, m_options.sheets.of(Phase::Members), 1);
    observer->phaseStarted(Phase::Members, memberPath, *workbook);
    observer->rowsNotImported(Phase::Members, 2, workbook->rowCount(), "未导入(导入已中断)");
    observer->phaseEnded(Phase::Members, *workbook);
  } catch (const std::exception&) {
    // A member workbook that does not open has no rows to report.
  }
}

void ImportRun::abandon(const PhaseTexts& texts, int row, int imported,
                        const std::string& storeMessage, bool storeUnusable) const {
  const std::string what = storeUnusable ? "数据库不可用," : "数据库未能完成事务,";
  if (m_options.rehearsal)
    throw vip::Error(what + "检查已停止:" + storeMessage + "。第" + std::to_string(row) +
                     "行及以后的行未检查;数据库未作任何修改");
  const bool members = texts.phase == Phase::Members;
  std::string kept =
      "已导入的会员类别" + std::to_string(members ? m_categoriesImported : imported) + "条";
  if (members) kept += "、会员资料" + std::to_string(imported) + "条";
  // With batches, what was kept is what the last commit took.
  const std::string committed =
      m_options.commitEvery > 0 ? "已提交至第" + std::to_string(row - 1) + "行," : "";
  throw vip::Error(what + "导入已停止:" + storeMessage + "。" + committed + "第" +
                   std::to_string(row) + "行及以后的行未导入" + (members ? "" : ",会员资料未导入") +
                   ";" + kept + "保留在数据库中");
}

}  // namespace vip::import
