/*
 * Keeps each run's rows-to-fix workbooks in a temporary folder and copies them out when asked.
 * startRun deletes the files the last run wrote, makes the folder on first use, and gives the run
 * a new RejectsWorkbook under a numbered base name as its observer. any, failure and exportTo then
 * read that workbook. exportTo copies each written phase through copyWhole, and any failure
 * reaches the caller as a vip::Error from refuseExport.
 */
#include "window/RunRejects.h"

#include <algorithm>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include "common/Error.h"
#include "common/Messages.h"
#include "import/RejectsWorkbook.h"

namespace vip::window {

namespace {

// Export order: existingAt and exportTo list their paths in this order, categories first.
constexpr import::Phase kPhases[] = {import::Phase::Categories, import::Phase::Members};

bool wasWritten(const import::RejectsWorkbook& workbook, import::Phase phase) {
  const auto& written = workbook.written();
  return std::find(written.begin(), written.end(), workbook.pathOf(phase)) != written.end();
}

[[noreturn]] void refuseExport(const QString& path, const QString& reason) {
  throw vip::Error("未导入的行无法写入" + vip::messageText(path.toStdString()) + ":" +
                   vip::messageText(reason.toStdString()));
}

// Copies `from` to `to` through a file beside `to` that takes its name only
// once complete, so `to` is always a whole workbook: the older one or this.
void copyWhole(const QString& from, const QString& to) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) refuseExport(to, source.errorString());
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) refuseExport(to, target.errorString());
  while (!source.atEnd()) {
    // Reads 1 << 20 = 1048576 bytes at a time; an empty read counts as a failure only when the
    // file reports an error.
    const QByteArray chunk = source.read(1 << 20);
    if (chunk.isEmpty() && source.error() != QFile::NoError) refuseExport(to, source.errorString());
    if (target.write(chunk) != chunk.size()) refuseExport(to, target.errorString());
  }
  // A throw before this line leaves the target uncommitted, so `to` keeps its earlier content.
  if (!target.commit()) refuseExport(to, target.errorString());
}

}  // namespace

RunRejects::RunRejects() = default;

RunRejects::~RunRejects() = default;

import::RunObserver* RunRejects::startRun(){dropWritten();
m_workbook.reset();
if (!m_folder) m_folder = std::make_unique<QTemporaryDir>();
if (!m_folder->isValid()) return nullptr;
// A base name per run: nothing of an earlier run can pass for this one's.
const QString base = m_folder->filePath(QStringLiteral("run%1").arg(++m_runs));
m_workbook = std::make_unique<import::RejectsWorkbook>(base.toStdString());
return m_workbook.get();
}  // namespace vip::window

bool RunRejects::any() const {
  return m_workbook && !m_workbook->written().empty();
}

QStringList RunRejects::existingAt(const QString& name) const {
  QStringList existing;
  const import::RejectsWorkbook target(name.toStdString());
  for (const import::Phase phase : kPhases) {
    const QString path = QString::fromStdString(target.pathOf(phase));
    if (QFileInfo::exists(path)) existing << path;
  }
  return existing;
}

QStringList RunRejects::exportTo(const QString& name) const {
  QStringList exported;
  // Before any run, nothing is copied and no file under NAME is removed.
  if (!m_workbook) return exported;
  const import::RejectsWorkbook target(name.toStdString());
  for (const import::Phase phase : kPhases) {
    const QString to = QString::fromStdString(target.pathOf(phase));
    if (!wasWritten(*m_workbook, phase)) {
      QFile stale(to);
      if (stale.exists() && !stale.remove()) refuseExport(to, stale.errorString());
      continue;
    }
    copyWhole(QString::fromStdString(m_workbook->pathOf(phase)), to);
    exported << to;
  }
  return exported;
}

QString RunRejects::failure() const {
  return m_workbook ? QString::fromStdString(m_workbook->failure()) : QString();
}

void RunRejects::dropWritten() {
  if (!m_workbook) return;
  for (const std::string& path : m_workbook->written())
    QFile::remove(QString::fromStdString(path));
}

}  // namespace vip::window
