/*
 * Tests the window program's shared helpers: how a title is derived from a program path, how error
 * text is punctuated, how notices and questions are shown and sized, whether Qt's own texts load
 * in Chinese, and how the built program answers its arguments when run as a child process. Most
 * tests create a ScriptedPrompts object that captures the program's prompts for that test. They
 * then check what it recorded through shown(), problems() and pending(). runPubsTests runs the
 * whole class through QTest::qExec.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "ScriptedPrompts.h"
#include "window/Pubs.h"
#include "window/QtPrompts.h"

namespace {

// Runs the window program with `args`; its exit code and both streams.
struct ProgramRun {
  // Stays -1 when the program times out or does not exit normally, and both streams then stay
  // empty.
  int code = -1;
  QString out;
  QString err;
};
// Waits up to 30 s. On a time-out it kills the program and waits again, so the process is reaped
// before the QProcess goes out of scope.
ProgramRun runWindowProgram(const QStringList& args, const QProcessEnvironment& environment) {
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(VIP_WINDOW), args);
  ProgramRun run;
  if (!program.waitForFinished(30000)) {
    program.kill();
    program.waitForFinished();
    return run;
  }
  // After a crash exitCode() has no useful meaning, so a crash also reports -1.
  run.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  run.out = QString::fromUtf8(program.readAllStandardOutput());
  run.err = QString::fromUtf8(program.readAllStandardError());
  return run;
}

}  // namespace

class PubsTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows expect the file name to be cut at its first dot. A name with any capital is recased,
  // so "VIPIMPORT.EXE" gives "Vipimport", while an all-lowercase name is kept as is. ".hidden"
  // gives an empty title because the cut falls at position 0.
  void applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/vipimport"
                           << "vipimport";
    QTest::newRow("upper case with extension") << "C:/Tools/VIPIMPORT.EXE"
                                               << "Vipimport";
    QTest::newRow("cut at the first dot") << "/opt/My.Tool.bin"
                                          << "My";
    QTest::newRow("mixed case") << "/a/VipImport"
                                << "Vipimport";
    QTest::newRow("leading dot") << "/a/.hidden"
                                 << "";
  }
  void applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(vip::window::applicationTitleFor(path), title);
  }

  // The error display adds a full stop after a letter or a Chinese
  // character, never after "." or "!", and shows an empty message as is.
  void errorDisplay_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "qryInsert: Field 'VCT_No' not found"
                            << "qryInsert: Field 'VCT_No' not found.";
    QTest::newRow("chinese") << "表不存在"
                             << "表不存在.";
    QTest::newRow("full stop") << "Disk full."
                               << "Disk full.";
    QTest::newRow("exclamation") << "连接数据库失败!"
                                 << "连接数据库失败!";
    QTest::newRow("closing parenthesis") << "failed (42)"
                                         << "failed (42)";
    QTest::newRow("digit") << "error 42"
                           << "error 42.";
    QTest::newRow("empty") << ""
                           << "";
  }
  void errorDisplay() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // Each test has its own prompts object, so expectations and records never carry over from one
    // row to the next.
    ScriptedPrompts prompts;
    prompts.expectError(shown);
    vip::window::showErrorDisplay(nullptr, message.toStdString());
    // shown() records each display as its kind, a colon and its text. An empty problems() means
    // the scripted expectation matched.
    QCOMPARE(prompts.shown(), QStringList{QStringLiteral("error: ") + shown});
    QCOMPARE(prompts.problems(), QStringList{});
  }

  void noticeIsCaptionedSystemPrompt() {
    ScriptedPrompts prompts;
    prompts.expectNotice(QStringLiteral("导入完毕"));
    vip::window::MsgBox(QStringLiteral("导入完毕"));
    QCOMPARE(prompts.problems(), QStringList{});  // the caption is checked there
    // A pending count of 0 shows that the scripted notice was actually used up by MsgBox.
    QCOMPARE(prompts.pending(), 0);
  }

  // Qt's own texts are Chinese whatever the locale: dialog buttons and the
  // log's context menu.
  void qtTextsAreChinese() {
    // installQtTranslations returns false when Qt's Chinese catalogues cannot be loaded, and the
    // test is skipped rather than failed.
    if (!vip::window::installQtTranslations())
      QSKIP("Qt's Chinese translations (qt6-translations-l10n) are not installed");
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QPlainTextEdit log;
    const std::unique_ptr<QMenu> menu(log.createStandardContextMenu());
    QStringList actions;
    // The text after a tab is the shortcut, so "复制(&C)\tCtrl+C" is compared as "复制(&C)".
    for (const QAction* action : menu->actions())
      actions << action->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(
        actions.contains(QStringLiteral("复制(&C)")) && actions.contains(QStringLiteral("全选")),
        qPrintable(actions.join(QLatin1Char(' '))));
  }

  // A short notice is still wide enough for its caption.
  void noticeIsWideEnoughForItsCaption() {
    // Both values stay 0 if the box never appears, so the needed > 0 check fails instead of
    // passing on 0 >= 0.
    int width = 0;
    int needed = 0;
    // A zero timer fires only once information() has entered its modal loop. qWaitFor then polls
    // until the box is visible, and accept() lets information() return.
    QTimer::singleShot(0, this, [&] {
      QMessageBox* box = nullptr;
      const bool up = QTest::qWaitFor([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr && box->isVisible();
      });
      if (!up) return;
      width = box->width();
      needed = vip::window::QtPrompts::captionRoom(box->windowTitle(), box->font());
      box->accept();
    });
    vip::window::QtPrompts().information(nullptr, QStringLiteral("系统提示"),
                                         QStringLiteral("导入完毕"));
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
  }

  // The text keeps clear of the box's right edge, as of its left one, and
  // a question offers 是 and 否 with 否 the default.
  void boxesLeaveRoomRightOfTheText() {
    // The same long text is tried once as a notice and once as a question.
    for (const bool ask : {false, true}) {
      int right = -1;
      int left = -1;
      QString buttons;
      QTimer::singleShot(0, this, [&] {
        QMessageBox* box = nullptr;
        const bool up = QTest::qWaitFor([&] {
          box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          return box != nullptr && box->isVisible();
        });
        if (!up) return;
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        // The label's contents rectangle is mapped into box coordinates. The word-wrapped bounding
        // width then locates the text's right end, so right is the gap from there to the box edge.
        const QRect text = label->contentsRect().translated(label->mapTo(box, QPoint(0, 0)));
        const int textWidth =
            label->fontMetrics().boundingRect(text, Qt::TextWordWrap, label->text()).width();
        left = text.left();
        right = box->width() - (text.left() + textWidth);
        for (const QAbstractButton* button : box->buttons())
          buttons +=
              button->text() + (button == box->defaultButton() ? QStringLiteral("*") : QString());
        // reject() closes either box. For the question this makes question() return false, which
        // is asserted below.
        box->reject();
      });
      const QString text = QStringLiteral(
          "检查完毕:会员类别13行中1行将失败;会员资料300行中1行将失败;"
          "会员卡号已在数据库中299个;警告597个");
      if (ask) {
        QVERIFY(!vip::window::QtPrompts().question(nullptr, QStringLiteral("系统提示"), text));
      } else {
        vip::window::QtPrompts().information(nullptr, QStringLiteral("系统提示"), text);
      }
      QVERIFY2(right >= 16, qPrintable(QStringLiteral("%1 px right of the text").arg(right)));
      QVERIFY(left > 0);
      if (ask) QCOMPARE(buttons, QStringLiteral("是否*"));
    }
  }

  // --help and --version answer without a display; any other argument is
  // a usage error rather than a window.
  void windowProgramArguments() {
    // Removing every display variable shows that --version and --help are answered before any GUI
    // platform is needed.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      headless.remove(QString::fromLatin1(name));
    const ProgramRun version = runWindowProgram({QStringLiteral("--version")}, headless);
    QCOMPARE(version.code, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^vipimport \\d+\\.\\d+\\.\\d+\n$"))
                 .match(version.out)
                 .hasMatch(),
             qPrintable(version.out));
    const ProgramRun help = runWindowProgram({QStringLiteral("--help")}, headless);
    QCOMPARE(help.code, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("usage: vipimport")), qPrintable(help.out));

    // The stray argument runs with the offscreen platform. Exit code 2 with the usage text on
    // stderr shows it was refused as a usage error rather than opened as a window.
    QProcessEnvironment offscreen = headless;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramRun stray = runWindowProgram({QStringLiteral("--bogus")}, offscreen);
    QCOMPARE(stray.code, 2);
    QVERIFY2(stray.err.contains(QStringLiteral("usage: vipimport")), qPrintable(stray.err));
  }

  // The seam itself: a prompt nobody scripted is a problem, not a silent OK.
  void unscriptedPromptIsReported() {
    ScriptedPrompts prompts;
    vip::window::MsgBox(QStringLiteral("意外"));
    QCOMPARE(prompts.problems().size(), 1);
  }
};

// Returns QTest's result: the number of failed tests, or 0.
int runPubsTests(int argc, char** argv) {
  PubsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "TestPubs.moc"
