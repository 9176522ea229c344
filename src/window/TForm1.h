#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QString>
#include <QWidget>

#include "import/Operator.h"
#include "import/SheetChoice.h"
#include "store/Connection.h"
#include "store/Query.h"
#include "window/RunRejects.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vip::window {

// The import window: connect to the store, choose the category and member
// workbooks, check them against the store, import, close. It is also the
// import's operator: the log, the notices, the pump between rows and the
// progress strip.
class TForm1 : public QWidget, public vip::import::Operator {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 955;
  static constexpr int kClientHeight = 529;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Boxes and dialogs without an owner wear the window's look and the
  // program's icon too.
  void lendLookToApplication() const;

  // Appends one line to mLog (an empty text adds an empty line, CR LF inside
  // splits it) and keeps the newest line in view.
  void WriteLog(const QString& text);

  // The business date written by the connect operation.
  const std::string& sysDate() const { return m_sysDate; }
  store::Connection& connection() { return m_connection; }
  bool importRunning() const { return m_run == Run::Import; }
  bool checkRunning() const { return m_run == Run::Check; }

  // vip::import::Operator
  void writeLog(const std::string& line) override;
  void msgBox(const std::string& text) override;
  void processEvents() override;
  void importStarted() override;
  void progress(vip::import::Phase phase, int row, int rows) override;
  // After a click on the stop button: the run ends once the row in
  // progress is done.
  bool interruptRequested() override { return m_stopRequested; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Run { None, Import, Check };
  // Marks a run (import or check) as going on for its lifetime.
  class ActiveRun;
  // The check's operator: the window's log, pump and progress strip.
  class CheckOperator;

  void buildControls();
  void setTabOrder();
  void placeOnScreen();
  // Every handler runs through here: a failure that escapes it goes to the
  // default error display and the window stays usable.
  void runGuarded(const std::function<void()>& handler);
  void onClicked(QPushButton* button, void (TForm1::*handler)());

  void btnConnectDBClick();
  void btnSelectVipTypeClick();
  void btnSelectVipMasterClick();
  void btnImportClick();
  void btnCloseClick();
  // The import rehearsed against the store in one transaction that is
  // rolled back: its log, then the report on the two workbooks.
  void btnCheckClick();
  // "——检查数据(不写入数据库)开始 …——": the time, the store (without its
  // password) and both workbooks.
  QString checkStartLine(const std::string& categories, const std::string& members) const;
  // btnCheck is usable exactly where btnImport is and no run is going on.
  void updateCheckButton();
  // The progress strip and the stop button, for the run going on.
  void showRunControls();
  void hideRunControls();
  void btnStopClick();
  // The connect operation proper, once no run holds the connection.
  void connectToStore();
  // The log area's context menu: Qt's own entries, saving the log, and
  // exporting the rows of the last run that did not import whole.
  void showLogMenu(const QPoint& pos);
  void saveLog();
  void exportRejects();
  void dlgOpenVipTypeSelectionChange(const QString& path);
  void dlgOpenVipMasterSelectionChange(const QString& path);
  void chooseWorkbook(import::Phase phase, QLineEdit* box, const QString& title,
                      QString& lastConfirmed, void (TForm1::*selectionChange)(const QString&));
  // After a workbook is chosen: where its first sheet holds none of the
  // phase's titles and another sheet does, asks whether to read that one.
  void askForTitledSheet(import::Phase phase, const QString& path);

  // The controls; their object names are the window's own names for them.
  QLabel* m_categoryLabel = nullptr;          // cxlbl1
  QLineEdit* m_categoryPath = nullptr;        // edtVipType
  QPushButton* m_chooseCategories = nullptr;  // btnSelectVipType
  QLabel* m_memberLabel = nullptr;            // cxLabel1
  QLineEdit* m_memberPath = nullptr;          // edtVipMaster
  QPushButton* m_chooseMembers = nullptr;     // btnSelectVipMaster
  QPushButton* m_importButton = nullptr;      // btnImport
  QPlainTextEdit* m_log = nullptr;            // mLog
  QPushButton* m_closeButton = nullptr;       // btnClose
  QPushButton* m_connectButton = nullptr;     // btnConnectDB
  QPushButton* m_checkButton = nullptr;       // btnCheck
  QProgressBar* m_progress = nullptr;         // pbImport
  QPushButton* m_stopButton = nullptr;        // btnStop

  store::Connection m_connection;  // acQxsys
  store::Query m_dateQuery;        // qryTmp

  // The business date (FSysDate), "yyyy-mm-dd" unless the store says otherwise.
  std::string m_sysDate;
  // The file last confirmed with Open in each dialog, for its name field.
  QString m_lastVipType;
  QString m_lastVipMaster;
  // The sheet of each chosen workbook that the runs read (the first unless
  // the operator took another after choosing the workbook).
  import::SheetChoices m_sheets;
  RunRejects m_rejects;
  Run m_run = Run::None;
  bool m_closePending = false;
  bool m_stopRequested = false;
  // The two workbooks whose import is to leave out the rows whose card the
  // store already holds: the operator's answer after checking them.
  std::optional<std::pair<std::string, std::string>> m_skipExistingFor;
};

}  // namespace vip::window
