#pragma once

#include <string>
#include <vector>

#include "import/Rehearsal.h"

namespace vip::import {

// What a rehearsal means for the import, as the check tells it: the report
// with the rows that would fail at the end of each workbook's part
// ("将导入失败的行:2行(第6、43行)") and the warnings of the run and the
// report in its last line; the notice that sums it up; and whether the
// import would go through clean.
std::vector<std::string> checkReportLines(const CheckResult& result);

// "检查完毕:会员类别13行中1行将失败;会员资料300行中1行将失败;
// 会员卡号已在数据库中299个;警告597个" (the card numbers only where the
// store holds some).
std::string checkNotice(const CheckResult& result);

// Warnings of the report and texts the run would cut.
int checkWarnings(const CheckResult& result);

// Every row would import and nothing was found to warn about.
bool checkClean(const CheckResult& result);

// The store already holds card numbers or card IDs of the member sheet:
// an import may leave those rows out (ImportOptions::skipExisting).
bool foundStoredCards(const CheckResult& result);

}  // namespace vip::import
