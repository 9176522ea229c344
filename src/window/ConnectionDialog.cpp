/*
 * Builds the connection-properties dialog. It has four pages (SQL Server, embedded SQLite file,
 * ODBC data source, PostgreSQL over ODBC), and each page edits its own list of key/value pairs in
 * m_pairs, while one line edit shows the composed string of the current page with passwords
 * masked. Edits flow both ways: a field edit updates its page's pairs and rewrites the string, and
 * a typed string that parses selects the page from its provider and refills the fields. Every
 * rewrite snapshots all pages into m_held, which is used to restore passwords left masked in an
 * edited string. A connection test runs on a detached thread and reports through a queued call,
 * guarded by PendingTest and a generation counter.
 */
#include "window/ConnectionDialog.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/AsciiCase.h"
#include "store/Connection.h"
#include "store/ConnectionString.h"
#include "store/OdbcDataSources.h"
#include "store/StoreSchema.h"
#include "window/Prompts.h"
#include "window/Pubs.h"

namespace vip::window {

namespace {

using Pairs = ConnectionDialog::Pairs;

bool sameKey(const std::string& a, const std::string& b) {
  // Keys compare without regard to case, so "data source" and "Data Source" name the same setting.
  return vip::equalsIgnoringCase(a, b);
}

std::string valueOf(const Pairs& pairs, const std::string& key) {
  // An absent key and an empty value both read as "".
  return store::ConnectionString::find(pairs, key).value_or("");
}

// Sets `key` in place (keeping the order of the string; of a key given
// twice, the last setting, which is the one that counts); a key not yet
// present is added at the end unless the value is empty.
void setValue(Pairs& pairs, const std::string& key, const std::string& value) {
  // Searching from the back finds the last occurrence of the key.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (sameKey(it->first, key)) {
      it->second = value;
      return;
    }
  }
  if (!value.empty()) pairs.emplace_back(key, value);
}

void setOrRemove(Pairs& pairs, const std::string& key, const std::string& value) {
  if (value.empty()) {
    // An emptied optional field removes every occurrence of its key, whereas setValue would keep
    // the key with an empty value.
    std::erase_if(pairs, [&key](const auto& pair) { return sameKey(pair.first, key); });
  } else {
    setValue(pairs, key, value);
  }
}

// A password shown masked and left so stands for the one already held.
Pairs unmasked(Pairs pairs, const Pairs& held) {
  for (auto& [key, value] : pairs)
    if (value == ConnectionDialog::kMask && store::ConnectionString::isPasswordKey(key))
      value = valueOf(held, key);
  return pairs;
}

QString toQ(const std::string& text) {
  return QString::fromStdString(text);
}

QString joinedTables(const std::vector<std::string>& tables) {
  QStringList names;
  for (const std::string& table : tables)
    names << toQ(table);
  // The names are joined with an ideographic comma to match the dialog's Chinese messages.
  return names.join(QStringLiteral("、"));
}

std::optional<Pairs> tryParse(const std::string& text) {
  try {
    return store::ConnectionString::parse(text).pairs();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// PostgreSQL's ODBC driver, as Debian's odbc-postgresql names it.
constexpr const char* kPostgresDriver = "{PostgreSQL Unicode}";

bool namesPostgresDriver(const Pairs& pairs) {
  // A DSN sends the string to the ODBC page even when the driver names PostgreSQL, because the
  // PostgreSQL page has no DSN field.
  return vip::toLowerAscii(valueOf(pairs, "Driver")).find("postgresql") != std::string::npos &&
         valueOf(pairs, "DSN").empty();
}

ConnectionDialog::Page pageOf(const Pairs& pairs) {
  // Example: no Provider or SQLOLEDB selects the SQL Server page. Any other non-SQLite provider,
  // such as MSDASQL, selects the PostgreSQL or the ODBC page depending on its Driver.
  switch (store::ConnectionString::providerOf(valueOf(pairs, "Provider"))) {
    case store::Provider::Sqlite:
      return ConnectionDialog::SqlitePage;
    case store::Provider::None:
    case store::Provider::SqlServer:
      return ConnectionDialog::SqlServerPage;
    default:
      return namesPostgresDriver(pairs) ? ConnectionDialog::PostgresPage
                                        : ConnectionDialog::OdbcPage;
  }
}

// The keys the ODBC page shows in its free-text box: all but the provider,
// the data source and the login, which have their own fields.
bool isOdbcFieldKey(const std::string& key) {
  return sameKey(key, "Provider") || sameKey(key, "DSN") || sameKey(key, "UID") ||
         sameKey(key, "PWD");
}

QString testOutcome(const std::string& connectionString) {
  try {
    const auto settings = store::ConnectionString::parse(connectionString);
    const auto backend = store::openBackend(settings);
    const std::vector<std::string> missing = store::missingTables(*backend);
    // When every store table is missing, the database counts as empty rather than broken. For
    // SQLite the advice points to the New button; for other providers it points to the
    // command-line init.
    if (missing.size() == std::size(store::kStoreTables)) {
      return settings.providerKind() == store::Provider::Sqlite
                 ? QStringLiteral("连接成功,但数据库中没有会员资料表;可用「新建…」建立")
                 : QStringLiteral(
                       "连接成功,但数据库中没有会员资料表;可用 vipimport-cli "
                       "init-store 建立");
    }
    if (!missing.empty())
      return QStringLiteral("连接成功,但数据库中缺少表:") + joinedTables(missing);
    return QStringLiteral("测试连接成功。");
  } catch (const std::exception& e) {
    // Store messages never hold the password.
    return QStringLiteral("测试连接失败: ") + QString::fromStdString(e.what());
  } catch (...) {
    // This catches throws that are not std::exception.
    return QStringLiteral("测试连接失败");
  }
}

}  // namespace

// A test in flight on its own thread. The dialog marks it abandoned (when
// the operator gives up, anything changes or the dialog goes away); the
// thread posts its outcome only while it is not, under the same lock, so a
// result never reaches a dialog that is gone.
struct ConnectionDialog::PendingTest {
  // Guards abandoned. The worker holds it while posting, so setting abandoned and posting never
  // overlap.
  std::mutex mutex;
  bool abandoned = false;
};

std::string ConnectionDialog::compose(const Pairs& pairs) {
  return store::ConnectionString::compose(pairs);
}

Pairs ConnectionDialog::masked(Pairs pairs) {
  for (auto& [key, value] : pairs)
    if (store::ConnectionString::isPasswordKey(key)) value = kMask;
  return pairs;
}

ConnectionDialog::ConnectionDialog(QWidget* parent, const std::string& initial) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgConnection"));
  setWindowTitle(QStringLiteral("数据连接属性"));
  setWindowModality(Qt::WindowModal);

  // Each page starts from its own defaults; the SQLite page carries an empty Data Source so the
  // key's position is fixed.
  m_pairs[SqlServerPage] = {{"Provider", "SQLOLEDB"}};
  m_pairs[SqlitePage] = {{"Provider", "SQLite"}, {"Data Source", ""}};
  m_pairs[OdbcPage] = {{"Provider", "MSDASQL"}};
  m_pairs[PostgresPage] = {{"Provider", "MSDASQL"}, {"Driver", kPostgresDriver}};
  // m_held starts equal to m_pairs so unmasking has a baseline before any string is shown.
  std::copy(std::begin(m_pairs), std::end(m_pairs), std::begin(m_held));

  m_provider = new QComboBox(this);
  m_provider->setObjectName(QStringLiteral("cbProvider"));
  // The item order must match the Page values, because indices and pages are converted to each
  // other directly.
  m_provider->addItems({QStringLiteral("SQL Server (SQLOLEDB)"),
                        QStringLiteral("内嵌 SQLite 数据库文件"),
                        QStringLiteral("ODBC 数据源 (MSDASQL)"),
                        QStringLiteral("PostgreSQL (ODBC 驱动 PostgreSQL Unicode)")});
  m_pages = new QStackedWidget(this);
  // The widgets are added in Page order for the same reason.
  m_pages->addWidget(buildSqlServerPage());
  m_pages->addWidget(buildSqlitePage());
  m_pages->addWidget(buildOdbcPage());
  m_pages->addWidget(buildPostgresPage());

  m_string = new QLineEdit(this);
  m_string->setObjectName(QStringLiteral("edtConnectionString"));
  m_string->setMinimumWidth(520);
  m_testButton = new QPushButton(QStringLiteral("测试连接"), this);
  m_testButton->setObjectName(QStringLiteral("btnTestConnection"));
  // Enter in a field then reaches the dialog's default button instead of starting a test.
  m_testButton->setAutoDefault(false);
  m_testResult = new QLabel(this);
  m_testResult->setObjectName(QStringLiteral("lblTestResult"));
  m_testResult->setWordWrap(true);
  m_testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("提供程序:"), m_provider);
  auto* testRow = new QHBoxLayout;
  testRow->addWidget(m_testButton);
  testRow->addWidget(m_testResult, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_pages);
  layout->addWidget(new QLabel(QStringLiteral("连接字符串:"), this));
  layout->addWidget(m_string);
  layout->addLayout(testRow);
  layout->addWidget(buttons);

  if (auto parsed = tryParse(initial)) {
    const Page page = pageOf(*parsed);
    // Only the page the string belongs to takes the parsed pairs; the other pages keep their
    // defaults.
    m_pairs[page] = std::move(*parsed);
    showPage(page);
    showString();
  } else {
    // Not a string the fields can show; OK gives it back as it came.
    m_string->setText(toQ(initial));
    // While this is false, connectionString returns the raw text unchanged.
    m_stringParses = false;
    showPage(SqlServerPage);
  }

  // activated fires only on the operator's choice, not when showPage sets the index, so there is
  // no loop.
  connect(m_provider, &QComboBox::activated, this, &ConnectionDialog::providerChosen);
  // textEdited ignores programmatic setText, so showString rewriting the box does not re-enter
  // stringEdited.
  connect(m_string, &QLineEdit::textEdited, this, &ConnectionDialog::stringEdited);
  // A password typed into the string shows masked once the box is left.
  connect(m_string, &QLineEdit::editingFinished, this, [this] {
    // If the text does not parse, the typed text is left untouched.
    if (m_stringParses) showString();
  });
  connect(m_testButton, &QPushButton::clicked, this, &ConnectionDialog::testClicked);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ConnectionDialog::~ConnectionDialog() {
  // Abandoning the test keeps the detached thread from posting to a destroyed dialog.
  abandonTest();
}

QLineEdit* ConnectionDialog::addField(QWidget* page, const char* name, const QString& label) {
  auto* edit = new QLineEdit(page);
  edit->setObjectName(QString::fromLatin1(name));
  // The page must already have a QFormLayout installed.
  static_cast<QFormLayout*>(page->layout())->addRow(label, edit);
  return edit;
}

QWidget* ConnectionDialog::buildSqlServerPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  m_server = addField(page, "edtServer", QStringLiteral("服务器:"));
  m_database = addField(page, "edtDatabase", QStringLiteral("数据库:"));
  m_user = addField(page, "edtUser", QStringLiteral("用户名:"));
  m_password = addField(page, "edtPassword", QStringLiteral("密码:"));
  m_password->setEchoMode(QLineEdit::Password);
  // All four fields share one handler, which rewrites all four keys from the current texts.
  for (QLineEdit* edit : {m_server, m_database, m_user, m_password})
    connect(edit, &QLineEdit::textEdited, this, &ConnectionDialog::sqlServerEdited);
  return page;
}

QWidget* ConnectionDialog::buildSqlitePage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  m_storeFile = new QLineEdit(page);
  m_storeFile->setObjectName(QStringLiteral("edtStoreFile"));
  auto* browse = new QPushButton(QStringLiteral("浏览…"), page);
  browse->setObjectName(QStringLiteral("btnChooseStoreFile"));
  browse->setAutoDefault(false);
  auto* create = new QPushButton(QStringLiteral("新建…"), page);
  create->setObjectName(QStringLiteral("btnNewStore"));
  create->setAutoDefault(false);
  create->setToolTip(QStringLiteral("新建一个空数据库文件并选用它"));
  auto* row = new QHBoxLayout;
  row->addWidget(m_storeFile, 1);
  row->addWidget(browse);
  row->addWidget(create);
  form->addRow(QStringLiteral("数据库文件:"), row);
  connect(m_storeFile, &QLineEdit::textEdited, this, &ConnectionDialog::storeFileEdited);
  connect(browse, &QPushButton::clicked, this, &ConnectionDialog::chooseStoreFile);
  connect(create, &QPushButton::clicked, this, &ConnectionDialog::newStore);
  return page;
}

QWidget* ConnectionDialog::buildOdbcPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  m_odbcSource = new QComboBox(page);
  m_odbcSource->setObjectName(QStringLiteral("cbOdbcDataSource"));
  m_odbcSource->setEditable(true);
  m_odbcSource->setInsertPolicy(QComboBox::NoInsert);
  // The blank first item lets the DSN be cleared from the list.
  m_odbcSource->addItem(QString());
  const std::vector<store::OdbcDataSource> sources = store::odbcDataSources();
  for (const store::OdbcDataSource& source : sources) {
    m_odbcSource->addItem(toQ(source.name));
    m_odbcSource->setItemData(m_odbcSource->count() - 1, toQ(source.description), Qt::ToolTipRole);
  }
  form->addRow(QStringLiteral("数据源 (DSN):"), m_odbcSource);
  if (sources.empty()) {
    auto* hint = new QLabel(
        QStringLiteral("unixODBC 中没有配置数据源(odbc.ini 或 ~/.odbc.ini);"
                       "可在“其他参数”中直接写驱动和服务器,如 Driver={FreeTDS};Server=…"),
        page);
    hint->setObjectName(QStringLiteral("lblOdbcHint"));
    hint->setWordWrap(true);
    form->addRow(QString(), hint);
  }
  m_odbcUser = addField(page, "edtOdbcUser", QStringLiteral("用户名:"));
  m_odbcPassword = addField(page, "edtOdbcPassword", QStringLiteral("密码:"));
  m_odbcPassword->setEchoMode(QLineEdit::Password);
  m_odbcKeys = new QLineEdit(page);
  m_odbcKeys->setObjectName(QStringLiteral("edtOdbcKeys"));
  m_odbcKeys->setPlaceholderText(QStringLiteral("Driver={...};Server=...;Database=..."));
  form->addRow(QStringLiteral("其他参数:"), m_odbcKeys);
  // editTextChanged also fires on setEditText from showPage, which is why odbcSourceEdited checks
  // m_showing.
  connect(m_odbcSource, &QComboBox::editTextChanged, this, &ConnectionDialog::odbcSourceEdited);
  for (QLineEdit* edit : {m_odbcUser, m_odbcPassword})
    connect(edit, &QLineEdit::textEdited, this, &ConnectionDialog::odbcLoginEdited);
  connect(m_odbcKeys, &QLineEdit::textEdited, this, &ConnectionDialog::odbcKeysEdited);
  connect(m_odbcKeys, &QLineEdit::editingFinished, this, [this] {
    // Redisplaying the page after editing shows the parsed keys with passwords masked and any
    // login moved into its own fields.
    if (this->page() == OdbcPage) showPage(OdbcPage);
  });
  return page;
}

QWidget* ConnectionDialog::buildPostgresPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  m_pgServer = addField(page, "edtPgServer", QStringLiteral("服务器:"));
  m_pgPort = addField(page, "edtPgPort", QStringLiteral("端口:"));
  m_pgPort->setPlaceholderText(QStringLiteral("5432"));
  m_pgDatabase = addField(page, "edtPgDatabase", QStringLiteral("数据库:"));
  m_pgUser = addField(page, "edtPgUser", QStringLiteral("用户名:"));
  m_pgPassword = addField(page, "edtPgPassword", QStringLiteral("密码:"));
  m_pgPassword->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {m_pgServer, m_pgPort, m_pgDatabase, m_pgUser, m_pgPassword})
    connect(edit, &QLineEdit::textEdited, this, &ConnectionDialog::postgresEdited);
  return page;
}

ConnectionDialog::Page ConnectionDialog::page() const {
  // Page values equal stack indices (see the constructor).
  return static_cast<Page>(m_pages->currentIndex());
}

std::string ConnectionDialog::connectionString() const {
  return m_stringParses ? compose(m_pairs[page()]) : m_string->text().toStdString();
}

void ConnectionDialog::showPage(Page shown) {
  // m_showing marks these setText calls as the dialog's own, not the operator's.
  m_showing = true;
  m_provider->setCurrentIndex(shown);
  m_pages->setCurrentIndex(shown);
  const Pairs& pairs = m_pairs[shown];
  switch (shown) {
    case SqlServerPage:
      m_server->setText(toQ(valueOf(pairs, "Data Source")));
      m_database->setText(toQ(valueOf(pairs, "Initial Catalog")));
      m_user->setText(toQ(valueOf(pairs, "User ID")));
      m_password->setText(toQ(valueOf(pairs, "Password")));
      break;
    case SqlitePage:
      m_storeFile->setText(toQ(valueOf(pairs, "Data Source")));
      break;
    case OdbcPage: {
      m_odbcSource->setEditText(toQ(valueOf(pairs, "DSN")));
      Pairs keys;
      std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(keys),
                   [](const auto& pair) { return !isOdbcFieldKey(pair.first); });
      // Passwords among the free-text keys appear masked, like in the string box.
      m_odbcKeys->setText(toQ(compose(masked(std::move(keys)))));
      m_odbcUser->setText(toQ(valueOf(pairs, "UID")));
      m_odbcPassword->setText(toQ(valueOf(pairs, "PWD")));
      // This remembers the real pairs behind the masked box, so odbcKeysEdited can restore a
      // password left masked.
      m_odbcHeld = pairs;
      break;
    }
    case PostgresPage:
      m_pgServer->setText(toQ(valueOf(pairs, "Server")));
      m_pgPort->setText(toQ(valueOf(pairs, "Port")));
      m_pgDatabase->setText(toQ(valueOf(pairs, "Database")));
      m_pgUser->setText(toQ(valueOf(pairs, "UID")));
      m_pgPassword->setText(toQ(valueOf(pairs, "PWD")));
      break;
  }
  m_showing = false;
}

void ConnectionDialog::showString() {
  // Passwords are masked in the string box as well.
  m_string->setText(toQ(compose(masked(m_pairs[page()]))));
  // From its start: the provider first, as the string is read.
  m_string->setCursorPosition(0);
  m_stringParses = true;
  // Snapshot of every page as the string was composed; stringEdited restores from it and unmasks
  // against m_heldPage's pairs.
  std::copy(std::begin(m_pairs), std::end(m_pairs), std::begin(m_held));
  m_heldPage = page();
}

void ConnectionDialog::clearTest() {
  abandonTest();
  m_testResult->clear();
}

void ConnectionDialog::providerChosen(int index) {
  // Indices outside the page range are ignored.
  if (index < SqlServerPage || index >= kPages) return;
  showPage(static_cast<Page>(index));
  showString();
  clearTest();
}

void ConnectionDialog::sqlServerEdited() {
  Pairs& pairs = m_pairs[SqlServerPage];
  // setValue keeps each key even when its field is emptied.
  setValue(pairs, "Data Source", m_server->text().toStdString());
  setValue(pairs, "Initial Catalog", m_database->text().toStdString());
  setValue(pairs, "User ID", m_user->text().toStdString());
  setValue(pairs, "Password", m_password->text().toStdString());
  showString();
  clearTest();
}

void ConnectionDialog::storeFileEdited() {
  setValue(m_pairs[SqlitePage], "Data Source", m_storeFile->text().toStdString());
  showString();
  clearTest();
}

void ConnectionDialog::odbcSourceEdited() {
  if (m_showing) return;
  // Surrounding spaces are trimmed; an empty DSN removes the key.
  setOrRemove(m_pairs[OdbcPage], "DSN", m_odbcSource->currentText().trimmed().toStdString());
  showString();
  clearTest();
}

void ConnectionDialog::odbcLoginEdited() {
  Pairs& pairs = m_pairs[OdbcPage];
  setOrRemove(pairs, "UID", m_odbcUser->text().toStdString());
  setOrRemove(pairs, "PWD", m_odbcPassword->text().toStdString());
  // Keeps the held ODBC pairs current, so a mask in the keys box maps to the password just typed.
  m_odbcHeld = pairs;
  showString();
  clearTest();
}

void ConnectionDialog::postgresEdited() {
  Pairs& pairs = m_pairs[PostgresPage];
  setValue(pairs, "Server", m_pgServer->text().toStdString());
  // Port alone is removed when blank; the other keys stay with empty values.
  setOrRemove(pairs, "Port", m_pgPort->text().toStdString());
  setValue(pairs, "Database", m_pgDatabase->text().toStdString());
  setValue(pairs, "UID", m_pgUser->text().toStdString());
  setValue(pairs, "PWD", m_pgPassword->text().toStdString());
  showString();
  clearTest();
}

void ConnectionDialog::odbcKeysEdited() {
  auto keys = tryParse(m_odbcKeys->text().toStdString());
  if (!keys) return;  // half-typed; the string follows once it parses
  Pairs& pairs = m_pairs[OdbcPage];
  Pairs rebuilt;
  // The keys owned by fields (Provider, DSN, UID, PWD) are kept in their order, and the box's keys
  // follow.
  std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(rebuilt),
               [](const auto& pair) { return isOdbcFieldKey(pair.first); });
  // A login typed among the keys goes to its own fields.
  for (auto& pair : unmasked(std::move(*keys), m_odbcHeld)) {
    // Example: with Provider=MSDASQL;DSN=x;UID=u, the box text Driver={A};PWD=p gives
    // Provider=MSDASQL;DSN=x;UID=u;Driver={A};PWD=p.
    if (isOdbcFieldKey(pair.first)) {
      setValue(rebuilt, pair.first, pair.second);
    } else {
      rebuilt.push_back(std::move(pair));
    }
  }
  pairs = std::move(rebuilt);
  // The login fields are refreshed because the box may have carried UID or PWD.
  m_odbcUser->setText(toQ(valueOf(pairs, "UID")));
  m_odbcPassword->setText(toQ(valueOf(pairs, "PWD")));
  showString();
  clearTest();
}

void ConnectionDialog::stringEdited() {
  // The fields follow the string whenever it parses; until then OK gives
  // the text as typed.
  auto parsed = tryParse(m_string->text().toStdString());
  m_stringParses = parsed.has_value();
  clearTest();
  if (!parsed) return;
  const Page shown = pageOf(*parsed);
  // Every page is reset to the last snapshot, so half-typed strings that briefly parsed as another
  // provider leave no trace on other pages.
  std::copy(std::begin(m_held), std::end(m_held), std::begin(m_pairs));
  // A mask in the string stands for the password of the page that was shown when the string was
  // last composed.
  m_pairs[shown] = unmasked(std::move(*parsed), m_held[m_heldPage]);
  showPage(shown);
}

void ConnectionDialog::chooseStoreFile() {
  const auto path = prompts().chooseStoreFile(this, StoreFileChoice::Existing, m_storeFile->text());
  // No path means the chooser was cancelled, and nothing changes.
  if (path) setStoreFile(*path);
}

void ConnectionDialog::newStore() {
  const auto path = prompts().chooseStoreFile(this, StoreFileChoice::New, m_storeFile->text());
  if (!path) return;
  clearTest();
  const auto settings = store::ConnectionString::parse(
      compose({{"Provider", "SQLite"}, {"Data Source", path->toStdString()}}));
  // An existing store is offered instead of being overwritten.
  if (offerExistingStore(*path, settings)) return;
  try {
    store::createStore(settings);
  } catch (const std::exception& e) {
    // On failure the file field keeps its previous value.
    m_testResult->setText(QStringLiteral("新建数据库失败: ") + QString::fromStdString(e.what()));
    return;
  }
  setStoreFile(*path);
  m_testResult->setText(QStringLiteral("已新建空数据库。"));
}

bool ConnectionDialog::offerExistingStore(const QString& path,
                                          const store::ConnectionString& settings) {
  std::vector<std::string> missing;
  try {
    missing = store::missingTables(*store::openBackend(settings));
  } catch (const std::exception&) {
    // Here a file that will not open counts as having no store.
    return false;  // no store there yet, or none that opens: making one says why
  }
  if (missing.size() == std::size(store::kStoreTables)) return false;  // an empty store
  if (!missing.empty()) {
    m_testResult->setText(QStringLiteral("该文件中已有部分会员资料表(缺少%1),未作任何改动。")
                              .arg(joinedTables(missing)));
    // A partial store is neither used nor created over.
    return true;
  }
  if (AskYesNo(
          QStringLiteral("“%1”已是会员数据库,其中已有会员资料表。要使用这个数据库吗?").arg(path))) {
    setStoreFile(path);
    m_testResult->setText(QStringLiteral("已选用现有数据库。"));
  } else {
    m_testResult->setText(QStringLiteral("未作任何改动。"));
  }
  return true;
}

void ConnectionDialog::setStoreFile(const QString& path) {
  m_storeFile->setText(path);
  // setText does not emit textEdited, so the handler is called directly.
  storeFileEdited();
}

void ConnectionDialog::testClicked() {
  // While a test runs, the button abandons it instead of starting another.
  if (m_test) {
    abandonTest();
    m_testResult->setText(QStringLiteral("已放弃测试。"));
  } else {
    startTest();
  }
}

void ConnectionDialog::startTest() {
  auto test = std::make_shared<PendingTest>();
  m_test = test;
  // The generation drops a result posted just before its test was abandoned, for example when a
  // new test has started since.
  const int generation = ++m_testGeneration;
  m_testResult->setText(QStringLiteral("正在测试…"));
  m_testButton->setText(QStringLiteral("放弃测试"));
  // A server that takes the connection but never answers holds the thread
  // until the login time-out; the dialog stays usable meanwhile.
  std::thread([this, test, generation, text = connectionString()] {
    const QString outcome = testOutcome(text);
    const std::lock_guard lock(test->mutex);
    if (test->abandoned) return;
    // The call by name needs testFinished to be an invokable slot; the queued connection delivers
    // it on the dialog's thread.
    QMetaObject::invokeMethod(this, "testFinished", Qt::QueuedConnection, Q_ARG(int, generation),
                              Q_ARG(QString, outcome));
  }).detach();
}

void ConnectionDialog::abandonTest() {
  if (!m_test) return;
  {
    const std::lock_guard lock(m_test->mutex);
    // Once this is set under the lock, the worker has either posted already (caught by the
    // generation) or never will.
    m_test->abandoned = true;
  }
  // Only the dialog's reference is dropped; the thread keeps its own.
  m_test.reset();
  m_testButton->setText(QStringLiteral("测试连接"));
}

void ConnectionDialog::testFinished(int generation, const QString& result) {
  // Ignores results from abandoned tests or from earlier generations.
  if (!m_test || generation != m_testGeneration) return;
  m_test.reset();
  m_testButton->setText(QStringLiteral("测试连接"));
  m_testResult->setText(result);
}

}  // namespace vip::window
