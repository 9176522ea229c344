/*
 * Drives ConnectionDialog through its child widgets, found by object name, typing into line edits
 * key by key and picking pages through the provider combo's activated signal. Most checks compare
 * two strings: connectionString(), which carries the real password, and the text shown in the
 * connection string box, where passwords appear as ********. The slots cover masking, how fields
 * and the string rewrite each other on each page, ODBC data sources read from ini files named by
 * environment variables, quoting in compose, the connection test run off the GUI thread, and
 * new-store creation. File dialogs and question boxes are answered by ScriptedPrompts, whose
 * problems and pending count each test checks at its end.
 */
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ScriptedPrompts.h"
#include "TestStore.h"
#include "common/SilentServer.h"
#include "store/ConnectionString.h"
#include "store/Statements.h"
#include "window/ConnectionDialog.h"

using vip::window::ConnectionDialog;
using vip::window::StoreFileChoice;

namespace {

// The string the dialog should hand back untouched when nothing is edited; several tests compare
// against it.
const std::string kBuiltIn = vip::store::statements::kDefaultConnectionString;
// The password the built-in string carries, as the first test shows; tests check it is kept behind
// a masked placeholder and never shown in a clear box.
const QString kBuiltInPassword = QStringLiteral("qelvirandospu");

}  // namespace

class ConnectionDialogTest : public QObject {
  Q_OBJECT
 private:
  // Holds every store and ini file the tests write; it is removed with the test object.
  QTemporaryDir m_dir;

  template <typename T>
  static T* child(const ConnectionDialog& dialog, const char* name) {
    // A renamed widget stops the whole run with qFatal instead of failing later on a null pointer.
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no child %s", name);
    return found;
  }
  static void type(QLineEdit* edit, const QString& text) {
    // Cleared first, then typed key by key, so the dialog sees the edit as a user's typing rather
    // than a programmatic setText.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  static QString shownString(const ConnectionDialog& dialog) {
    // The display line, which masks passwords and so differs from connectionString().
    return child<QLineEdit>(dialog, "edtConnectionString")->text();
  }
  static QString testResult(const ConnectionDialog& dialog) {
    return child<QLabel>(dialog, "lblTestResult")->text();
  }
  static QPushButton* testButton(const ConnectionDialog& dialog) {
    return child<QPushButton>(dialog, "btnTestConnection");
  }
  // Every text a box shows in clear (password fields aside).
  static QString clearTexts(const ConnectionDialog& dialog) {
    QStringList texts;
    // Only Normal echo boxes count; password boxes may hold the secret, everything else must not.
    for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
      if (edit->echoMode() == QLineEdit::Normal) texts << edit->text();
    return texts.join(QLatin1Char('\n'));
  }
  static void choosePage(ConnectionDialog& dialog, ConnectionDialog::Page page) {
    // activated is emitted directly because setCurrentIndex would not emit it; the page values
    // double as combo indices, as the first test's index check shows.
    child<QComboBox>(dialog, "cbProvider")->activated(page);
  }

 private slots:
  // Later tests write their files into this folder.
  void initTestCase() { QVERIFY(m_dir.isValid()); }

  void opensOnTheBuiltInStringWithThePasswordMasked() {
    ConnectionDialog dialog(nullptr, kBuiltIn);
    QCOMPARE(dialog.connectionString(), kBuiltIn);
    // Keys stay in the built-in string's order; only the password value is replaced by eight
    // asterisks.
    QCOMPARE(shownString(dialog),
             QStringLiteral("Provider=SQLOLEDB;Password=********;Persist Security Info=True;"
                            "User ID=sa;Initial Catalog=qxsys;Data Source=."));
    QCOMPARE(child<QComboBox>(dialog, "cbProvider")->currentIndex(),
             int(ConnectionDialog::SqlServerPage));
    QCOMPARE(child<QLineEdit>(dialog, "edtServer")->text(), QStringLiteral("."));
    QCOMPARE(child<QLineEdit>(dialog, "edtDatabase")->text(), QStringLiteral("qxsys"));
    QCOMPARE(child<QLineEdit>(dialog, "edtUser")->text(), QStringLiteral("sa"));
    auto* password = child<QLineEdit>(dialog, "edtPassword");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), kBuiltInPassword);
    // The real password sits only in the password box, never in one that shows text in clear.
    QVERIFY(!clearTexts(dialog).contains(kBuiltInPassword));
  }

  // Editing a field rewrites only its key; the other keys and their order stay.
  void fieldsRewriteTheirKeys() {
    ConnectionDialog dialog(nullptr, kBuiltIn);
    // Only the Data Source key changes; its position in the string stays where it was.
    type(child<QLineEdit>(dialog, "edtServer"), QStringLiteral("db1,1433"));
    type(child<QLineEdit>(dialog, "edtPassword"), QStringLiteral("n3w;pass"));
    // The password holds a semicolon, so the real string quotes it; the display masks it all the
    // same.
    QCOMPARE(dialog.connectionString(),
             std::string("Provider=SQLOLEDB;Password=\"n3w;pass\";Persist Security Info=True;"
                         "User ID=sa;Initial Catalog=qxsys;Data Source=db1,1433"));
    QCOMPARE(shownString(dialog),
             QStringLiteral("Provider=SQLOLEDB;Password=********;Persist Security Info=True;"
                            "User ID=sa;Initial Catalog=qxsys;Data Source=db1,1433"));
    // Parsing the composed string gives the typed password back, so the quoting is readable.
    const auto parsed = vip::store::ConnectionString::parse(dialog.connectionString());
    QCOMPARE(parsed.get("password"), std::optional<std::string>("n3w;pass"));
  }

  // The string drives the fields when it parses. A masked password left as
  // it is keeps the one held; one typed into the string replaces it and is
  // masked once the box is left.
  void stringDrivesTheFields() {
    ConnectionDialog dialog(nullptr, kBuiltIn);
    auto* string = child<QLineEdit>(dialog, "edtConnectionString");
    type(string, QStringLiteral("Provider=SQLOLEDB;Password=********;User ID=vip;Data Source=h"));
    // Typing the masked placeholder keeps the held password. Keys left out of the typed string,
    // such as Initial Catalog, drop out: the typed text replaces the whole string.
    QCOMPARE(dialog.connectionString(),
             "Provider=SQLOLEDB;Password=" + kBuiltInPassword.toStdString() +
                 ";User ID=vip;Data Source=h");
    QCOMPARE(child<QLineEdit>(dialog, "edtUser")->text(), QStringLiteral("vip"));

    type(string, QStringLiteral("Provider=SQLOLEDB;Password=Typed-42;Data Source=h"));
    // The new password reaches its field at once, but the display masks it only on
    // editingFinished, which is emitted by hand because focus never leaves the box here.
    QCOMPARE(child<QLineEdit>(dialog, "edtPassword")->text(), QStringLiteral("Typed-42"));
    emit string->editingFinished();
    QCOMPARE(shownString(dialog),
             QStringLiteral("Provider=SQLOLEDB;Password=********;Data Source=h"));

    type(string, QStringLiteral("Provider=SQLite;Data Source=/srv/store.db"));
    // Provider=SQLite switches to the SQLite page and fills the store file box from Data Source.
    QCOMPARE(dialog.connectionString(), std::string("Provider=SQLite;Data Source=/srv/store.db"));
    QCOMPARE(child<QComboBox>(dialog, "cbProvider")->currentIndex(),
             int(ConnectionDialog::SqlitePage));
    QCOMPARE(child<QLineEdit>(dialog, "edtStoreFile")->text(), QStringLiteral("/srv/store.db"));

    type(string, QStringLiteral("Provider=MSDASQL;DSN=pg;UID=u;PWD=Odbc-Secret"));
    QCOMPARE(child<QComboBox>(dialog, "cbProvider")->currentIndex(),
             int(ConnectionDialog::OdbcPage));
    // DSN has its combo and UID and PWD their own fields, so nothing is left for the keys box.
    QCOMPARE(child<QComboBox>(dialog, "cbOdbcDataSource")->currentText(), QStringLiteral("pg"));
    // The login has fields of its own, the password masked.
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcKeys")->text(), QString());
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcUser")->text(), QStringLiteral("u"));
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcPassword")->text(), QStringLiteral("Odbc-Secret"));

    // A driver in braces stays as typed; a PostgreSQL driver has its page.
    type(string, QStringLiteral("Provider=MSDASQL;Driver={FreeTDS};Server=h;UID=u"));
    // A braced driver value stays as typed; everything that is not a login key lands in the keys
    // box.
    QCOMPARE(dialog.connectionString(),
             std::string("Provider=MSDASQL;Driver={FreeTDS};Server=h;UID=u"));
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcKeys")->text(),
             QStringLiteral("Driver={FreeTDS};Server=h"));
    // The PostgreSQL Unicode driver selects the PostgreSQL page, which splits Server, Port,
    // Database and UID into fields.
    type(string, QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=db;Port=5433;"
                                "Database=qxsys;UID=vip;PWD=Pg-Secret"));
    QCOMPARE(child<QComboBox>(dialog, "cbProvider")->currentIndex(),
             int(ConnectionDialog::PostgresPage));
    QCOMPARE(child<QLineEdit>(dialog, "edtPgServer")->text(), QStringLiteral("db"));
    QCOMPARE(child<QLineEdit>(dialog, "edtPgPort")->text(), QStringLiteral("5433"));
    QCOMPARE(child<QLineEdit>(dialog, "edtPgDatabase")->text(), QStringLiteral("qxsys"));
    QCOMPARE(child<QLineEdit>(dialog, "edtPgUser")->text(), QStringLiteral("vip"));
    emit string->editingFinished();
    // Leaving the box masks PWD in the display the way Password is masked on the SQL Server page.
    QCOMPARE(shownString(dialog), QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};"
                                                 "Server=db;Port=5433;Database=qxsys;UID=vip;"
                                                 "PWD=********"));

    // Text that does not parse is what OK gives, as typed.
    type(string, QStringLiteral("Provider=SQLite;Data Source=\"unclosed"));
    // An unclosed quote does not parse, so the typed text is returned verbatim.
    QCOMPARE(dialog.connectionString(), std::string("Provider=SQLite;Data Source=\"unclosed"));
  }

  // Each page builds its string from its own fields; nothing carries over.
  void eachPageBuildsItsOwnString() {
    ConnectionDialog dialog(nullptr, kBuiltIn);
    choosePage(dialog, ConnectionDialog::SqlitePage);
    // Nothing from the SQL Server page carries over: the SQLite page starts with an empty Data
    // Source.
    QCOMPARE(dialog.connectionString(), std::string("Provider=SQLite;Data Source="));
    QCOMPARE(child<QLineEdit>(dialog, "edtStoreFile")->text(), QString());
    type(child<QLineEdit>(dialog, "edtStoreFile"), QStringLiteral("/tmp/s.db"));
    QCOMPARE(dialog.connectionString(), std::string("Provider=SQLite;Data Source=/tmp/s.db"));

    choosePage(dialog, ConnectionDialog::OdbcPage);
    // An ODBC page with nothing filled in gives the provider key alone.
    QCOMPARE(dialog.connectionString(), std::string("Provider=MSDASQL"));
    // setEditText sets the editable combo's text without a list entry.
    child<QComboBox>(dialog, "cbOdbcDataSource")->setEditText(QStringLiteral("members"));
    auto* keys = child<QLineEdit>(dialog, "edtOdbcKeys");
    // A login typed among the keys moves to its fields.
    type(keys, QStringLiteral("UID=vip;PWD=Odbc-Secret"));
    // A login typed among the keys already appears as UID and PWD in the string, with PWD masked
    // in the display.
    QCOMPARE(dialog.connectionString(),
             std::string("Provider=MSDASQL;DSN=members;UID=vip;PWD=Odbc-Secret"));
    QCOMPARE(shownString(dialog),
             QStringLiteral("Provider=MSDASQL;DSN=members;UID=vip;PWD=********"));
    // Once the keys box is left, the login moves into the user and password fields and the keys
    // box empties, so the secret is no longer visible in clear anywhere.
    emit keys->editingFinished();
    QCOMPARE(keys->text(), QString());
    QCOMPARE(child<QLineEdit>(dialog, "edtOdbcUser")->text(), QStringLiteral("vip"));
    QVERIFY(!clearTexts(dialog).contains(QStringLiteral("Odbc-Secret")));
    type(keys, QStringLiteral("Port=5433"));
    type(child<QLineEdit>(dialog, "edtOdbcPassword"), QStringLiteral("Other-Secret"));
    // The order is DSN, UID, PWD and then the remaining keys, whatever the order of typing.
    QCOMPARE(dialog.connectionString(),
             std::string("Provider=MSDASQL;DSN=members;UID=vip;PWD=Other-Secret;Port=5433"));

    // PostgreSQL by its fields, reached through its ODBC driver.
    choosePage(dialog, ConnectionDialog::PostgresPage);
    type(child<QLineEdit>(dialog, "edtPgServer"), QStringLiteral("db"));
    type(child<QLineEdit>(dialog, "edtPgDatabase"), QStringLiteral("qxsys"));
    type(child<QLineEdit>(dialog, "edtPgUser"), QStringLiteral("vip"));
    type(child<QLineEdit>(dialog, "edtPgPassword"), QStringLiteral("Pg-Secret"));
    // No Port key appears because none was typed.
    QCOMPARE(dialog.connectionString(),
             std::string("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=db;Database=qxsys;"
                         "UID=vip;PWD=Pg-Secret"));
    // The provider combo names the ODBC driver the page goes through.
    QCOMPARE(child<QComboBox>(dialog, "cbProvider")->currentText(),
             QStringLiteral("PostgreSQL (ODBC 驱动 PostgreSQL Unicode)"));

    // Each page keeps its own settings while another is shown.
    choosePage(dialog, ConnectionDialog::SqlServerPage);
    // Back on the SQL Server page, the original built-in string returns unchanged.
    QCOMPARE(dialog.connectionString(), kBuiltIn);
    choosePage(dialog, ConnectionDialog::SqlitePage);
    QCOMPARE(dialog.connectionString(), std::string("Provider=SQLite;Data Source=/tmp/s.db"));
  }

  // The data sources unixODBC knows are offered on the ODBC page.
  void odbcPageOffersTheDataSources() {
    // A user ini with one data source, pointed to by ODBCINI only while the dialog is built; the
    // variable is restored before any check, so the dialog reads its data sources during
    // construction.
    const QString ini = m_dir.filePath(QStringLiteral("odbc.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[vipimport_members]\nDescription = members\nDriver = PostgreSQL Unicode\n");
    file.close();
    const QByteArray before = qgetenv("ODBCINI");
    qputenv("ODBCINI", QFile::encodeName(ini));
    ConnectionDialog dialog(nullptr, kBuiltIn);
    if (before.isNull())
      qunsetenv("ODBCINI");
    else
      qputenv("ODBCINI", before);
    auto* sources = child<QComboBox>(dialog, "cbOdbcDataSource");
    const int index = sources->findText(QStringLiteral("vipimport_members"));
    // Index 0 is the empty entry, so the source must appear after it.
    QVERIFY2(index > 0, "the user data source is not offered");
    choosePage(dialog, ConnectionDialog::OdbcPage);
    sources->setCurrentIndex(index);
    QCOMPARE(dialog.connectionString(), std::string("Provider=MSDASQL;DSN=vipimport_members"));
    // Selecting the empty entry removes the DSN key instead of writing an empty one.
    sources->setCurrentIndex(0);  // the empty entry: no DSN key
    QCOMPARE(dialog.connectionString(), std::string("Provider=MSDASQL"));
  }

  // Without any data source, the page says where they come from and how
  // to do without.
  void odbcPageHintsWithoutDataSources() {
    // An empty user ini, with ODBCSYSINI pointed at the test folder as well, for the dialog's
    // construction only.
    const QString ini = m_dir.filePath(QStringLiteral("empty-odbc.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray userBefore = qgetenv("ODBCINI");
    const QByteArray systemBefore = qgetenv("ODBCSYSINI");
    qputenv("ODBCINI", QFile::encodeName(ini));
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
    ConnectionDialog dialog(nullptr, kBuiltIn);
    // Each variable goes back to what it was, or is unset if it was unset before.
    for (const auto& [name, before] :
         {std::pair{"ODBCINI", userBefore}, std::pair{"ODBCSYSINI", systemBefore}}) {
      if (before.isNull())
        qunsetenv(name);
      else
        qputenv(name, before);
    }
    // A count of 1 is the empty entry alone.
    QCOMPARE(child<QComboBox>(dialog, "cbOdbcDataSource")->count(), 1);
    QVERIFY(child<QLabel>(dialog, "lblOdbcHint")->text().contains(QStringLiteral("odbc.ini")));
  }

  void composeQuotesWhatNeedsIt_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    // Values are quoted when they hold a semicolon, a quote or outer blanks; a double quote inside
    // is doubled, as in a"b written "a""b".
    QTest::newRow("plain") << "abc"
                           << "K=abc";
    QTest::newRow("semicolon") << "a;b"
                               << "K=\"a;b\"";
    QTest::newRow("double quote") << "a\"b"
                                  << "K=\"a\"\"b\"";
    QTest::newRow("single quote") << "it's"
                                  << "K=\"it's\"";
    QTest::newRow("outer blanks") << " x "
                                  << "K=\" x \"";
  }
  void composeQuotesWhatNeedsIt() {
    QFETCH(QString, value);
    QFETCH(QString, written);
    // compose takes key and value pairs; one key is enough to see the quoting.
    const std::string text = ConnectionDialog::compose({{"K", value.toStdString()}});
    QCOMPARE(QString::fromStdString(text), written);
    // Each row must also parse back to the exact value, outer blanks included.
    QCOMPARE(vip::store::ConnectionString::parse(text).get("K"),
             std::optional<std::string>(value.toStdString()));
  }

  // The test runs off the GUI thread and tells its outcome; a failure says
  // why, without the password; any change clears the last outcome.
  void testConnectionReportsTheResult() {
    // A store file in the test folder; its connection string, empty on failure.
    const std::string store = teststore::create(m_dir.path(), QStringLiteral("dialog.db"));
    QVERIFY(!store.empty());
    ConnectionDialog good(nullptr, store);
    testButton(good)->click();
    // The test runs off the GUI thread, so the label is polled until the outcome arrives.
    QTRY_COMPARE(testResult(good), QStringLiteral("测试连接成功。"));

    // A store without the program's tables connects, but is no store yet.
    const QString empty = m_dir.filePath(QStringLiteral("empty.db"));
    QFile emptyFile(empty);
    QVERIFY(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    // A zero-byte file: SQLite opens it, but it holds none of the program's tables.
    ConnectionDialog bare(nullptr, "Provider=SQLite;Data Source=" + empty.toStdString());
    testButton(bare)->click();
    QTRY_COMPARE(testResult(bare),
                 QStringLiteral("连接成功,但数据库中没有会员资料表;可用「新建…」建立"));

    // A store that does not exist, with a password that the failure text must not echo.
    ConnectionDialog bad(nullptr, "Provider=SQLite;Data Source=" + m_dir.path().toStdString() +
                                      "/missing.db;Password=hunter2secret");
    testButton(bad)->click();
    // Waits until the label no longer reads as testing, then checks the failure prefix.
    QTRY_VERIFY(testResult(bad) != QStringLiteral("正在测试…"));
    QVERIFY2(testResult(bad).startsWith(QStringLiteral("测试连接失败: ")),
             qPrintable(testResult(bad)));
    QVERIFY2(!testResult(bad).contains(QStringLiteral("hunter2secret")), "password shown");
    // Testing must not create the missing file as a side effect of opening it.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing.db"))));

    ScriptedPrompts prompts;
    // Choosing a store file is an edit, so the earlier failure text must be cleared.
    prompts.expectStoreFile(StoreFileChoice::Existing, m_dir.filePath(QStringLiteral("dialog.db")));
    child<QPushButton>(bad, "btnChooseStoreFile")->click();
    QCOMPARE(testResult(bad), QString());
    QCOMPARE(prompts.problems(), QStringList{});
    QCOMPARE(prompts.pending(), 0);
  }

  // Against a server that takes the connection and never answers, the
  // dialog stays usable and the test can be abandoned; its late outcome is
  // dropped, also once the dialog is gone.
  void silentServerCanBeAbandoned() {
    const SilentServer silent;
    // Port 0 would mean the silent server could not listen.
    QVERIFY(silent.port() != 0);
    const std::string connect = "Provider=SQLOLEDB;Data Source=127.0.0.1," +
                                std::to_string(silent.port()) +
                                ";User ID=sa;Password=Silent-Secret;Initial Catalog=qxsys";
    auto dialog = std::make_unique<ConnectionDialog>(nullptr, connect);
    QElapsedTimer clock;
    clock.start();
    testButton(*dialog)->click();
    // The click must return at once, since the test itself runs on another thread.
    QVERIFY2(clock.elapsed() < 2000, "the test held the GUI thread");
    QCOMPARE(testResult(*dialog), QStringLiteral("正在测试…"));
    QCOMPARE(testButton(*dialog)->text(), QStringLiteral("放弃测试"));
    // After 300 ms the server has still said nothing, so the label still reads as testing.
    QTest::qWait(300);
    QCOMPARE(testResult(*dialog), QStringLiteral("正在测试…"));

    // While a test runs, the same button abandons it and goes back to its usual label.
    testButton(*dialog)->click();
    QCOMPARE(testResult(*dialog), QStringLiteral("已放弃测试。"));
    QCOMPARE(testButton(*dialog)->text(), QStringLiteral("测试连接"));

    // A second test goes away with the dialog while it runs.
    testButton(*dialog)->click();
    QCOMPARE(testResult(*dialog), QStringLiteral("正在测试…"));
    // The dialog is destroyed while a test runs; the wait gives a late outcome time to arrive and
    // be dropped without touching the destroyed dialog.
    dialog.reset();
    QTest::qWait(100);
  }

  // "新建…" makes an empty store where the operator says and selects it; a
  // file that already holds a store is left as it is.
  void newStoreIsMadeAndSelected() {
    // A file name that is not ASCII.
    const QString path = m_dir.filePath(QStringLiteral("新建.db"));
    ScriptedPrompts prompts;
    ConnectionDialog dialog(nullptr, kBuiltIn);
    choosePage(dialog, ConnectionDialog::SqlitePage);
    // Scripted before the click because the dialog opens the file chooser inside the click
    // handler.
    prompts.expectStoreFile(StoreFileChoice::New, path);
    child<QPushButton>(dialog, "btnNewStore")->click();
    QCOMPARE(testResult(dialog), QStringLiteral("已新建空数据库。"));
    QCOMPARE(child<QLineEdit>(dialog, "edtStoreFile")->text(), path);
    const std::string selected = "Provider=SQLite;Data Source=" + path.toStdString();
    QCOMPARE(dialog.connectionString(), selected);
    // Counts of 0 show the tables were made and are empty.
    QCOMPARE(teststore::countRows(selected, "VipCardType"), 0);
    QCOMPARE(teststore::countRows(selected, "Qx_SysPara"), 0);

    // A row in Qx_SysPara gives the store content that a new store would have wiped.
    teststore::execute(selected, "INSERT INTO Qx_SysPara (SP_Name, SP_Value) VALUES ('a', 'b')");
    choosePage(dialog, ConnectionDialog::SqlServerPage);
    choosePage(dialog, ConnectionDialog::SqlitePage);
    // A store there already: said in Chinese, offered, used on 是.
    const QString offer =
        QStringLiteral("“%1”已是会员数据库,其中已有会员资料表。要使用这个数据库吗?").arg(path);
    choosePage(dialog, ConnectionDialog::SqlServerPage);
    choosePage(dialog, ConnectionDialog::SqlitePage);
    prompts.expectStoreFile(StoreFileChoice::New, path);
    // Answered no, so the store is not selected anew and the result reports that nothing changed.
    prompts.expectQuestion(offer, false);
    child<QPushButton>(dialog, "btnNewStore")->click();
    QCOMPARE(testResult(dialog), QStringLiteral("未作任何改动。"));
    QCOMPARE(child<QLineEdit>(dialog, "edtStoreFile")->text(), path);  // as before
    prompts.expectStoreFile(StoreFileChoice::New, path);
    prompts.expectQuestion(offer, true);
    child<QPushButton>(dialog, "btnNewStore")->click();
    // Answered yes, the existing store is selected as it is, its row still there.
    QCOMPARE(testResult(dialog), QStringLiteral("已选用现有数据库。"));
    QCOMPARE(dialog.connectionString(), selected);
    QCOMPARE(teststore::countRows(selected, "Qx_SysPara"), 1);

    // One with some of the tables is left as it is.
    teststore::execute(selected, "DROP TABLE VIPCardDetail");
    // Only the file dialog is scripted: a store with some tables missing is reported and left
    // alone, and no question is asked.
    prompts.expectStoreFile(StoreFileChoice::New, path);
    child<QPushButton>(dialog, "btnNewStore")->click();
    QCOMPARE(testResult(dialog),
             QStringLiteral("该文件中已有部分会员资料表(缺少VIPCardDetail),未作任何改动。"));
    QCOMPARE(teststore::countRows(selected, "Qx_SysPara"), 1);

    // Cancel leaves nothing to check beyond the script having been used up without problems.
    prompts.expectStoreFile(StoreFileChoice::New, std::nullopt);  // Cancel
    child<QPushButton>(dialog, "btnNewStore")->click();
    QCOMPARE(prompts.problems(), QStringList{});
    QCOMPARE(prompts.pending(), 0);
  }
};

// Runs every private slot of the suite with the given arguments; qExec returns 0 when all pass.
int runConnectionDialogTests(int argc, char** argv) {
  ConnectionDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "TestConnectionDialog.moc"
