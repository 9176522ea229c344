#include "window/TForm1.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>

#include "common/Error.h"
#include "common/Messages.h"
#include "import/CheckReport.h"
#include "import/CheckVerdict.h"
#include "import/ImportRun.h"
#include "import/Rehearsal.h"
#include "store/BusinessDate.h"
#include "store/Statements.h"
#include "store/StoreName.h"
#include "window/Prompts.h"
#include "window/Pubs.h"

// The style sheet and icon live in the static library; referencing them
// keeps the linker from dropping them.
static void initWindowResources() {
  Q_INIT_RESOURCE(window);
}

namespace vip::window {

namespace {

QFont face(const char* family, int pixelHeight) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixelHeight);
  return font;
}

QString windowStyleSheet() {
  QFile file(QStringLiteral(":/vipimport/office2007blue.qss"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Six Chinese characters at 15 pixels are wider than an 83-pixel button on
// the CJK faces we have; the caption steps down until it fits rather than
// being clipped.
void fitCaption(QPushButton& button) {
  constexpr int kFrame = 8;  // border and padding of the style sheet, both sides
  QFont font = button.font();
  while (font.pixelSize() > 9 &&
         QFontMetrics(font).horizontalAdvance(button.text()) > button.width() - kFrame) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  if (font != button.font()) button.setFont(font);
}

// The connect operation is synchronous; the cursor shows that the window
// waits for the store.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

constexpr const char* kCheckEndLine = "——检查数据结束:数据库未作任何修改——";
constexpr const char* kSkipQuestion = "导入时跳过数据库中已有会员卡号的行吗?";

QString phaseName(import::Phase phase) {
  return phase == import::Phase::Categories ? QStringLiteral("会员类别")
                                            : QStringLiteral("会员资料");
}

}  // namespace

// While a run goes on, btnCheck is disabled, the progress strip and the stop
// button show and closing waits; afterwards they hide again.
class TForm1::ActiveRun {
 public:
  ActiveRun(TForm1& form, Run run) : m_form(form) {
    m_form.m_run = run;
    m_form.updateCheckButton();
  }
  ~ActiveRun() {
    m_form.m_run = Run::None;
    m_form.m_stopRequested = false;
    m_form.hideRunControls();
    m_form.updateCheckButton();
  }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;

 private:
  TForm1& m_form;
};

class TForm1::CheckOperator final : public import::Operator {
 public:
  explicit CheckOperator(TForm1& form) : m_form(form) {}
  void writeLog(const std::string& line) override { m_form.writeLog(line); }
  // The check shows its own notices around the run (the path checks before
  // it, "检查完毕" after); the run's closing "导入完毕" would tell of an
  // import that did not happen.
  void msgBox(const std::string& text) override { (void)text; }
  void processEvents() override { m_form.processEvents(); }
  // A check changes no button.
  void importStarted() override { m_form.showRunControls(); }
  void progress(import::Phase phase, int row, int rows) override {
    m_form.progress(phase, row, rows);
  }
  bool interruptRequested() override { return m_form.interruptRequested(); }

 private:
  TForm1& m_form;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_dateQuery(m_connection, "qryTmp") {
  initWindowResources();
  installFontSubstitutes();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("导入会员资料-EXCEL"));
  setFont(face("MS Sans Serif", 11));
  setWindowIcon(QIcon(QStringLiteral(":/vipimport/vipimport.png")));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(windowStyleSheet());
  setFixedSize(kClientWidth, kClientHeight);
  buildControls();
  setTabOrder();

  onClicked(m_connectButton, &TForm1::btnConnectDBClick);
  onClicked(m_chooseCategories, &TForm1::btnSelectVipTypeClick);
  onClicked(m_chooseMembers, &TForm1::btnSelectVipMasterClick);
  onClicked(m_importButton, &TForm1::btnImportClick);
  onClicked(m_closeButton, &TForm1::btnCloseClick);
  onClicked(m_checkButton, &TForm1::btnCheckClick);
  onClicked(m_stopButton, &TForm1::btnStopClick);
  m_importButton->installEventFilter(this);
  m_log->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_log, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { runGuarded([&] { showLogMenu(pos); }); });
  placeOnScreen();
}

TForm1::~TForm1() = default;

void TForm1::lendLookToApplication() const {
  QApplication::setWindowIcon(windowIcon());
  qApp->setStyleSheet(styleSheet());
}

void TForm1::buildControls() {
  const auto label = [this](const char* name, const char* caption, int left, int top) {
    auto* result = new QLabel(QString::fromUtf8(caption), this);
    result->setObjectName(QString::fromLatin1(name));
    result->setFont(face("MS Sans Serif", 16));
    result->setAttribute(Qt::WA_TranslucentBackground);
    result->move(left, top);
    result->adjustSize();
    return result;
  };
  const auto pathBox = [this](const char* name, int left, int top) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(face("宋体", 14));
    box->setReadOnly(true);
    box->ensurePolished();
    box->setGeometry(left, top, 500, box->sizeHint().height());
    return box;
  };
  const auto button = [this](const char* name, const char* caption, QRect geometry,
                             int pixelHeight) {
    auto* result = new QPushButton(QString::fromUtf8(caption), this);
    result->setObjectName(QString::fromLatin1(name));
    if (pixelHeight > 0) result->setFont(face("MS Sans Serif", pixelHeight));
    result->setAutoDefault(false);
    result->setGeometry(geometry);
    fitCaption(*result);
    return result;
  };

  m_categoryLabel = label("cxlbl1", "会员类别excel文件：", 43, 42);
  m_categoryPath = pathBox("edtVipType", 192, 45);
  m_chooseCategories = button("btnSelectVipType", "选择会员类别", {692, 43, 83, 25}, 15);
  m_memberLabel = label("cxLabel1", "会员资料excel文件：", 43, 76);
  m_memberPath = pathBox("edtVipMaster", 192, 78);
  m_chooseMembers = button("btnSelectVipMaster", "选择会员资料", {692, 77, 83, 25}, 15);
  m_importButton = button("btnImport", "执行导入", {790, 52, 58, 38}, 0);

  m_log = new QPlainTextEdit(this);
  m_log->setObjectName(QStringLiteral("mLog"));
  m_log->setFont(face("微软雅黑", 16));
  m_log->setReadOnly(true);
  m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_log->setGeometry(0, 112, 954, 417);

  m_closeButton = button("btnClose", "关闭", {878, 52, 58, 38}, 0);
  m_connectButton = button("btnConnectDB", "连接数据库", {692, 8, 83, 25}, 0);
  m_checkButton = button("btnCheck", "检查数据", {790, 8, 146, 25}, 0);

  // The free row above the labels, left of btnConnectDB: room for the
  // phase and the counts in a readable size.
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("pbImport"));
  m_progress->setFont(face("微软雅黑", 13));
  m_progress->setAlignment(Qt::AlignCenter);
  m_progress->setGeometry(43, 8, 545, 25);
  m_progress->hide();
  // Beside the strip, in the same free row, only while a run goes on.
  m_stopButton = button("btnStop", "停止导入", {594, 8, 88, 25}, 0);
  m_stopButton->hide();

  m_chooseCategories->setEnabled(false);
  m_chooseMembers->setEnabled(false);
  m_importButton->setEnabled(false);
  m_checkButton->setEnabled(false);
}

void TForm1::setTabOrder() {
  const QWidget* order[] = {m_categoryPath,  m_chooseCategories, m_memberPath,
                            m_chooseMembers, m_importButton,     m_log,
                            m_closeButton,   m_connectButton,    m_checkButton};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
  m_categoryPath->setFocus();
}

void TForm1::placeOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->geometry();
  move(desktop.left() + (desktop.width() - width()) / 2,
       desktop.top() + (desktop.height() - height()) / 2);
}

void TForm1::runGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    showErrorDisplay(this, e.what());
  } catch (...) {
    showErrorDisplay(this, "Unknown failure");
  }
}

void TForm1::onClicked(QPushButton* button, void (TForm1::*handler)()) {
  connect(button, &QPushButton::clicked, this, [this, handler] {
    runGuarded([this, handler] { (this->*handler)(); });
    // A close asked for during a run (import or check) follows the run's
    // final notice or its error display.
    if (m_closePending && m_run == Run::None) close();
  });
}

void TForm1::WriteLog(const QString& text) {
  QString line = text;
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor cursor = m_log->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line + QLatin1Char('\n'));
  m_log->setTextCursor(cursor);
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void TForm1::writeLog(const std::string& line) {
  WriteLog(QString::fromStdString(line));
}

void TForm1::msgBox(const std::string& text) {
  // An import's notice closes the run ("导入完毕", a stop): the strip and
  // the stop button would tell of a run still going on beside it.
  if (m_run == Run::Import) hideRunControls();
  MsgBox(QString::fromStdString(text));
}

void TForm1::processEvents() {
  QCoreApplication::processEvents();
}

void TForm1::importStarted() {
  m_importButton->setEnabled(false);
  m_closeButton->setEnabled(false);
  showRunControls();
}

void TForm1::showRunControls() {
  m_progress->setRange(0, 1);
  m_progress->setValue(0);
  m_progress->setFormat(QString());
  m_progress->show();
  m_stopButton->setText(m_run == Run::Check ? QStringLiteral("停止检查")
                                            : QStringLiteral("停止导入"));
  m_stopButton->setEnabled(true);
  m_stopButton->show();
}

void TForm1::hideRunControls() {
  m_progress->hide();
  m_stopButton->hide();
}

void TForm1::btnStopClick() {
  if (m_run == Run::None) return;
  // The run asks before each row; the row in progress is finished first.
  m_stopRequested = true;
  m_stopButton->setEnabled(false);
}

void TForm1::progress(vip::import::Phase phase, int row, int rows) {
  // A literal text (the phase's name holds no '%'), set first, so that the
  // strip reads right whenever its value changes.
  m_progress->setFormat(QStringLiteral("%1 %2/%3").arg(phaseName(phase)).arg(row).arg(rows));
  m_progress->setRange(0, std::max(rows, 1));
  m_progress->setValue(std::clamp(row, 0, std::max(rows, 1)));
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing during a run ends the program only once the run has returned;
  // the log says so at the first attempt.
  if (m_run != Run::None) {
    if (!m_closePending)
      WriteLog(m_run == Run::Import ? QStringLiteral("导入完成后窗口将关闭")
                                    : QStringLiteral("检查完成后窗口将关闭"));
    m_closePending = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_importButton) {
    const QEvent::Type type = event->type();
    if (type == QEvent::EnabledChange || type == QEvent::HideToParent ||
        type == QEvent::ShowToParent)
      updateCheckButton();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::updateCheckButton() {
  m_checkButton->setEnabled(m_importButton->isEnabled() && !m_importButton->isHidden() &&
                            m_run == Run::None);
}

void TForm1::btnConnectDBClick() {
  // A run's statements go through this connection (a check's transaction
  // lives on it): connecting again would tear the run down.
  if (m_run == Run::Check) {
    WriteLog(QStringLiteral("检查完成后才能连接数据库"));
    return;
  }
  if (m_run == Run::Import) {
    WriteLog(QStringLiteral("导入完成后才能连接数据库"));
    return;
  }
  connectToStore();
}

void TForm1::connectToStore() {
  if (m_connection.isOpen()) m_connection.close();
  // Every connect starts from the built-in string, never from the last one;
  // Cancel or a dialog that fails gives the built-in string unchanged.
  const std::string builtIn = store::statements::kDefaultConnectionString;
  std::string chosen = builtIn;
  try {
    if (auto edited = prompts().editConnection(this, builtIn)) chosen = std::move(*edited);
  } catch (const std::exception&) {
    chosen = builtIn;
  }
  m_chooseCategories->setEnabled(true);
  m_chooseMembers->setEnabled(true);
  m_importButton->setEnabled(true);
  store::ConnectResult result;
  {
    const BusyCursor waiting;
    result = store::connectStore(m_connection, m_dateQuery, chosen, m_sysDate);
  }
  if (!result.opened) {
    // The reason first, so it stands in the log behind the notice.
    WriteLog(QStringLiteral("连接数据库失败:") + QString::fromStdString(result.reason));
    MsgBox(QStringLiteral("连接数据库失败!"));
    return;
  }
  WriteLog(QStringLiteral("已连接数据库:") + QString::fromStdString(store::storeName(chosen)));
}

void TForm1::chooseWorkbook(import::Phase phase, QLineEdit* box, const QString& title,
                            QString& lastConfirmed,
                            void (TForm1::*selectionChange)(const QString&)) {
  const QString before = box->text();
  const auto confirmed = prompts().openWorkbook(
      this, title, lastConfirmed, [this, selectionChange](const QString& path) {
        runGuarded([&] { (this->*selectionChange)(path); });
      });
  if (confirmed) {
    lastConfirmed = *confirmed;
    box->setText(*confirmed);
    askForTitledSheet(phase, *confirmed);
  } else {
    box->setText(before);
  }
}

void TForm1::askForTitledSheet(import::Phase phase, const QString& path) {
  std::string& choice = phase == import::Phase::Categories ? m_sheets.categories : m_sheets.members;
  choice.clear();  // a new workbook: its first sheet, as always
  const auto elsewhere = import::titledSheetElsewhere(path.toStdString(), phase);
  if (!elsewhere) return;
  const QString name = QString::fromStdString(elsewhere->sheet.name);
  if (AskYesNo(QStringLiteral("第一个工作表中没有%1的标题,改用工作表'%2'吗?")
                   .arg(QString::fromUtf8(import::phaseDataName(phase)), name)))
    choice = elsewhere->sheet.name;
}

void TForm1::btnSelectVipTypeClick() {
  chooseWorkbook(import::Phase::Categories, m_categoryPath, QStringLiteral("选择会员类别excel文件"),
                 m_lastVipType, &TForm1::dlgOpenVipTypeSelectionChange);
}

void TForm1::btnSelectVipMasterClick() {
  chooseWorkbook(import::Phase::Members, m_memberPath, QStringLiteral("选择会员资料excel文件"),
                 m_lastVipMaster, &TForm1::dlgOpenVipMasterSelectionChange);
}

void TForm1::dlgOpenVipTypeSelectionChange(const QString& path) {
  m_categoryPath->setText(path);
}

void TForm1::dlgOpenVipMasterSelectionChange(const QString& path) {
  m_memberPath->setText(path);
}

void TForm1::btnImportClick() {
  if (m_run != Run::None) return;
  const std::string categories = m_categoryPath->text().toStdString();
  const std::string members = m_memberPath->text().toStdString();
  // Refused before the run starts, so that the rows kept from the last run
  // stay there to export.
  if (const auto notice = import::ImportRun::refusal(categories, members)) {
    MsgBox(QString::fromStdString(*notice));
    return;
  }
  import::ImportRun::Outcome outcome = import::ImportRun::Outcome::Refused;
  {
    // A failure escaping the run leaves btnImport and btnClose disabled.
    const ActiveRun running(*this, Run::Import);
    import::ImportRun::Options options;
    options.observer = m_rejects.startRun();
    options.sheets = m_sheets;
    // As the operator answered after checking these two workbooks.
    options.skipExisting =
        m_skipExistingFor && *m_skipExistingFor == std::pair{categories, members};
    import::ImportRun run(*this, m_connection, m_sysDate, defaultFormatSettings(), options);
    outcome = run.run(categories, members);
  }
  if (outcome == import::ImportRun::Outcome::Completed) {
    m_importButton->hide();
    m_closeButton->setEnabled(true);
  }
}

void TForm1::btnCheckClick() {
  if (m_run != Run::None) return;
  const std::string categories = m_categoryPath->text().toStdString();
  const std::string members = m_memberPath->text().toStdString();
  if (const auto notice = import::ImportRun::refusal(categories, members)) {
    MsgBox(QString::fromStdString(*notice));
    return;
  }
  // The check's lines stand apart from an import's in the log and in a
  // saved log: a first line says what is checked, a last one that nothing
  // was written, whatever ended the check.
  WriteLog(checkStartLine(categories, members));
  import::CheckResult result;
  try {
    const ActiveRun running(*this, Run::Check);
    CheckOperator op(*this);
    import::ImportRun::Options options;
    options.observer = m_rejects.startRun();
    options.sheets = m_sheets;
    result = import::rehearseImport(op, m_connection, m_sysDate, categories, members, options);
  } catch (...) {
    // Rolled back on the way here.
    WriteLog(QString::fromUtf8(kCheckEndLine));
    throw;
  }  // rolled back here: the store is not held while the notice waits
  if (result.outcome == import::ImportRun::Outcome::Interrupted) {
    WriteLog(QString::fromUtf8(kCheckEndLine));
    MsgBox(QStringLiteral("检查已中断,数据库未作任何修改"));
    return;
  }
  for (const std::string& line : import::checkReportLines(result))
    writeLog(line);
  WriteLog(QString::fromUtf8(kCheckEndLine));
  const QString notice = QString::fromStdString(import::checkNotice(result));
  if (!import::foundStoredCards(result)) {
    MsgBox(notice);
    return;
  }
  // The answer holds for the next import of these two workbooks.
  m_skipExistingFor.reset();
  if (AskYesNo(notice + QStringLiteral("\n") + QString::fromUtf8(kSkipQuestion)))
    m_skipExistingFor = {categories, members};
}

QString TForm1::checkStartLine(const std::string& categories, const std::string& members) const {
  return QStringLiteral("——检查数据(不写入数据库)开始 时间 %1 数据库:%2 会员类别:%3 会员资料:%4——")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
           QString::fromStdString(store::storeName(m_connection.connectionString())),
           QString::fromStdString(categories), QString::fromStdString(members));
}

void TForm1::showLogMenu(const QPoint& pos) {
  const std::unique_ptr<QMenu> menu(m_log->createStandardContextMenu());
  menu->setObjectName(QStringLiteral("mLogMenu"));
  menu->addSeparator();
  QAction* save = menu->addAction(QStringLiteral("保存日志…"));
  save->setObjectName(QStringLiteral("actSaveLog"));
  QAction* exportRows = nullptr;
  // The workbooks of a run going on are still being written.
  if (m_run == Run::None && m_rejects.any()) {
    exportRows = menu->addAction(QStringLiteral("导出未导入的行…"));
    exportRows->setObjectName(QStringLiteral("actExportRejects"));
  }
  QAction* chosen = menu->exec(m_log->viewport()->mapToGlobal(pos));
  if (chosen == nullptr) return;
  if (chosen == save) saveLog();
  if (chosen == exportRows) exportRejects();
}

void TForm1::saveLog() {
  const auto path = prompts().saveFile(this, SaveFileChoice::Log);
  if (!path) return;
  QSaveFile file(*path);
  if (!file.open(QIODevice::WriteOnly) || file.write(m_log->toPlainText().toUtf8()) < 0 ||
      !file.commit())
    throw vip::Error("日志无法保存到" + vip::messageText(path->toStdString()) + ":" +
                     vip::messageText(file.errorString().toStdString()));
}

void TForm1::exportRejects() {
  const auto name = prompts().saveFile(this, SaveFileChoice::Rejects);
  if (!name) return;
  // An earlier export may already have been corrected by the operator.
  if (const QStringList existing = m_rejects.existingAt(*name);
      !existing.isEmpty() &&
      !AskYesNo(QStringLiteral("以下文件已存在,要替换吗?\n") + existing.join(QLatin1Char('\n'))))
    return;
  QString notice =
      QStringLiteral("未导入的行已写入:\n") + m_rejects.exportTo(*name).join(QLatin1Char('\n'));
  if (const QString failure = m_rejects.failure(); !failure.isEmpty())
    notice += QStringLiteral("\n部分未导入的行未能保留:") + failure;
  MsgBox(notice);
}

void TForm1::btnCloseClick() {
  close();
}

}  // namespace vip::window
