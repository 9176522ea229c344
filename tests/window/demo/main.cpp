// The demonstration runs behind scripts/screenshot: the real window connects
// with a given string, takes the two workbook paths, is brought to one of
// its states, photographed into a PNG and quits.
//   vipimport-demo [--scene SCENE] CONNECT CATEGORIES MEMBERS SCREENSHOT.png
// The scenes:
//   import  (the default) the import's final notice over the window
//   check   a check's framed log and its summing notice
//   check-log  after that notice, the log scrolled back to the check's first line
//   stop    an import a third into its members, the stop button beside the strip
//   skip    a check of workbooks imported before (scripts/screenshot does that
//           with vipimport-cli) asking whether the import is to skip the
//           cards the store holds
//   odbc    the connection dialog on its ODBC page with a login filled in
//           (the workbooks are not read)
#include <cstdio>
#include <functional>
#include <map>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "DemoPrompts.h"
#include "window/ConnectionDialog.h"
#include "window/Pubs.h"
#include "window/TForm1.h"

namespace {

using vip::demo::DemoPrompts;
using vip::window::TForm1;

struct Demo {
  TForm1& form;
  DemoPrompts& prompts;
  QString categories;
  QString members;
  QString output;

  template <typename T>
  T* control(const char* name) const {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("vipimport-demo: no control %s", name);
    return found;
  }
  void click(const char* name) const { control<QPushButton>(name)->click(); }
  void connectAndChoose() const {
    click("btnConnectDB");
    control<QLineEdit>("edtVipType")->setText(categories);
    control<QLineEdit>("edtVipMaster")->setText(members);
  }
};

bool importScene(const Demo& demo) {
  demo.connectAndChoose();
  demo.prompts.photographNext(DemoPrompts::Kind::Notice, demo.output);
  demo.click("btnImport");
  return demo.prompts.screenshotSaved();
}

bool checkScene(const Demo& demo) {
  demo.connectAndChoose();
  demo.prompts.photographNext(DemoPrompts::Kind::Notice, demo.output);
  demo.click("btnCheck");
  return demo.prompts.screenshotSaved();
}

bool checkLogScene(const Demo& demo) {
  demo.connectAndChoose();
  demo.click("btnCheck");
  auto* log = demo.control<QPlainTextEdit>("mLog");
  const QTextBlock first =
      log->document()->find(QStringLiteral("——检查数据(不写入数据库)开始")).block();
  if (!first.isValid()) return false;
  // From the end, putting the cursor on the line brings it to the top.
  log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
  log->setTextCursor(QTextCursor(first));
  vip::demo::settle(vip::demo::kShowMs);
  return vip::demo::photograph(&demo.form, demo.output);
}

bool skipScene(const Demo& demo) {
  demo.connectAndChoose();
  demo.prompts.photographNext(DemoPrompts::Kind::Question, demo.output);
  demo.click("btnCheck");
  return demo.prompts.screenshotSaved();
}

// The import pumps events between its rows; a watch among them waits for
// the members to be a third done, holds the run while the window is drawn,
// photographs it and stops the run.
bool stopScene(const Demo& demo) {
  demo.connectAndChoose();
  const auto* strip = demo.control<QProgressBar>("pbImport");
  bool saved = false;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, &demo.form, [&] {
    if (!strip->isVisible() || !strip->text().startsWith(QStringLiteral("会员资料")) ||
        strip->value() * 3 < strip->maximum())
      return;
    watch.stop();
    vip::demo::settle(vip::demo::kShowMs);
    saved = vip::demo::photograph(&demo.form, demo.output);
    demo.click("btnStop");
  });
  watch.start();
  demo.click("btnImport");
  return saved;
}

// A DSN-less login as the page's hint suggests; the password shows masked.
bool odbcScene(const Demo& demo) {
  vip::window::ConnectionDialog dialog(
      &demo.form,
      "Provider=MSDASQL;UID=vipadmin;PWD=demo-password;Driver={FreeTDS};Server=192.0.2.10;"
      "Port=1433;Database=vip");
  bool saved = false;
  QTimer::singleShot(vip::demo::kShowMs, &dialog, [&] {
    saved = vip::demo::photograph(&demo.form, demo.output);
    dialog.reject();
  });
  dialog.exec();
  return saved;
}

const std::map<QString, std::function<bool(const Demo&)>>& scenes() {
  static const std::map<QString, std::function<bool(const Demo&)>> all = {
      {QStringLiteral("import"), importScene},      {QStringLiteral("check"), checkScene},
      {QStringLiteral("check-log"), checkLogScene}, {QStringLiteral("stop"), stopScene},
      {QStringLiteral("skip"), skipScene},          {QStringLiteral("odbc"), odbcScene}};
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  QString scene = QStringLiteral("import");
  if (args.size() == 6 && args.front() == QStringLiteral("--scene")) {
    scene = args.at(1);
    args = args.mid(2);
  }
  if (args.size() != 4 || !scenes().contains(scene)) {
    std::fputs(
        "usage: vipimport-demo [--scene import|check|check-log|stop|skip|odbc] CONNECT CATEGORIES "
        "MEMBERS "
        "SCREENSHOT.png\n",
        stderr);
    return 2;
  }
  vip::window::installQtTranslations();
  TForm1 form;
  form.lendLookToApplication();
  DemoPrompts prompts(args.at(0).toStdString(), &form);
  vip::window::setPrompts(&prompts);
  const Demo demo{form, prompts, args.at(1), args.at(2), args.at(3)};
  QTimer::singleShot(800, &form, [&] {
    const bool saved = scenes().at(scene)(demo);
    if (!saved) std::fputs("vipimport-demo: screenshot not saved\n", stderr);
    QApplication::exit(saved ? 0 : 1);
  });
  form.show();
  const int code = QApplication::exec();
  vip::window::setPrompts(nullptr);
  return code;
}
