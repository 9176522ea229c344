/*
 * Checks a --rejects NAME before any import runs, and afterwards reports which files were written.
 * rejectsFor refuses three things and returns a message for each: a NAME that ends in no file
 * name, a reject path that is one of the workbooks given, and a path XlsxWriter refuses. Otherwise
 * it returns the RejectsWorkbook. reportRejects finishes that workbook, names each written path on
 * stderr, and turns a write failure into exit 1 when the run's status was 0.
 */
#include "RejectsOption.h"

#include <sys/stat.h>

#include "common/Messages.h"
#include "common/Translate.h"
#include "sheet/XlsxWriter.h"

namespace vip::cli {

namespace {

constexpr import::Phase kPhases[] = {import::Phase::Categories, import::Phase::Members};

// Whether two paths name one file (as far as they name files at all).
bool sameFile(const std::string& a, const std::string& b) {
  // Equal strings count as one file even when neither exists. Otherwise both paths must stat and
  // share a device and an inode, so "a.xlsx" and "./a.xlsx", or two hard links, also match.
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether NAME (its ".xlsx" aside) ends in a name of its own: "" or
// "out/" would give hidden files named ".categories.xlsx".
bool namesFiles(const std::string& name) {
  // "out/" and "" are refused, as are "out/.xlsx", "." and ".."; "out/run" is accepted.
  if (name.empty() || name.back() == '/') return false;
  const std::size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return last != "." && last != ".." && last != ".xlsx";
}

}  // namespace

std::variant<std::unique_ptr<import::RejectsWorkbook>, std::string> rejectsFor(
    const std::string& name, const std::vector<std::string>& workbooks) {
  if (!namesFiles(name))
    return vip::fill(vip::tr("--rejects takes a NAME for the files NAME.categories.xlsx and "
                             "NAME.members.xlsx, not '%1'"),
                     {vip::messageText(name)});
  auto rejects = std::make_unique<import::RejectsWorkbook>(name);
  // Both phases' paths are checked up front, even though a file is written only for a phase that
  // had such rows, so a conflict never shows up midway.
  for (const import::Phase phase : kPhases) {
    const std::string path = rejects->pathOf(phase);
    for (const std::string& workbook : workbooks) {
      if (sameFile(path, workbook))
        return vip::fill(vip::tr("the rows to fix would replace the workbook '%1' being "
                                 "imported; give --rejects another NAME"),
                         {vip::messageText(workbook)});
    }
    if (const auto why = sheet::XlsxWriter::refusal(path))
      return vip::fill(vip::tr("cannot write the rows to fix to '%1': %2"),
                       {vip::messageText(path), *why});
  }
  return rejects;
}

int reportRejects(import::RejectsWorkbook& rejects, ConsoleOperator& op, int status) {
  rejects.finish();
  for (const std::string& path : rejects.written())
    op.printError("未导入的行已写入:" + path);
  if (rejects.failure().empty()) return status;
  op.printError(vip::fill(vip::tr("vipimport-cli: the rows to fix could not be written: %1"),
                          {rejects.failure()}));
  // A nonzero status already signals a problem and is kept; only a clean 0 becomes 1.
  return status == 0 ? 1 : status;
}

}  // namespace vip::cli
