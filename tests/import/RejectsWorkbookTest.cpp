// The workbooks of the rows to fix (--rejects) under the faults of an
// operator's bad day: characters XML cannot carry, texts longer than a cell,
// an older run's workbooks beside this one's, names the file system refuses,
// a full disk, a second signal while they are written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import/CliRun.h"
#include "import/GeneratedWorkbooks.h"
#include "import/TestStore.h"
#include "sheet/Workbook.h"
#include "sheet/XlsxArchive.h"
#include "sheet/XlsxWriter.h"
#include "support/SmallFileSystem.h"

namespace vip::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

CliResult import(const TestStore& store, const std::string& categories, const std::string& members,
                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"import",       "--connect", store.connectionString(),
                                "--categories", categories,  "--members",
                                members};
  args.insert(args.end(), more.begin(), more.end());
  return runCli(args);
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// The column of a sheet's title row that holds `title`; 0 where none does.
int columnOf(const sheet::Workbook& book, const std::string& title, int row = 1) {
  for (int col = 1; col <= book.colCount(); ++col)
    if (book.cellText(row, col) == title) return col;
  return 0;
}

const sheet::Cell* cellAt(const sheet::Workbook& book, int row, int col) {
  for (const sheet::Cell& cell : book.rowCells(row))
    if (static_cast<int>(cell.col) == col) return &cell;
  return nullptr;
}

std::string sheetXml(const std::string& path, int sheet) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  sheet::XlsxArchive archive(
      std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()), path);
  return archive.readSmall("xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
}

class Rejects : public ::testing::Test {
 protected:
  void SetUp() override {
    m_store = TestStore::create(StoreEngine::Sqlite, "rejects");
    m_store->createSchema();
  }
  std::string name() const { return m_books.folder() + "/fix"; }
  std::string membersRejects() const { return name() + ".members.xlsx"; }
  std::string categoriesRejects() const { return name() + ".categories.xlsx"; }

  GeneratedWorkbooks m_books;
  std::unique_ptr<TestStore> m_store;
};

// Numbers, dates and texts come back as they were, each row with its sheet
// row, the title row frozen; fixed where it failed and imported again as it
// stands, the workbook finishes the job.
TEST_F(Rejects, CellsKeepTheirTypesAndRowsTheirNumbers) {
  const std::string members = m_books.folder() + "/typed.xlsx";
  {
    sheet::XlsxWriter writer(members);
    const int sheet = writer.addSheet("会员资料");
    std::vector<sheet::WrittenCell> titles;
    for (const std::string& title : GeneratedWorkbooks::memberTitles())
      titles.emplace_back(title);
    writer.addCells(sheet, titles);
    for (int n = 1; n <= 6; ++n) {
      const std::string card = "T" + std::to_string(n);
      // Rows 3 and 6 (members 2 and 5) have a principal the import cannot read.
      const sheet::WrittenCell principal = n == 2 || n == 5
                                               ? sheet::WrittenCell{std::string("abc")}
                                               : sheet::WrittenCell{sheet::WrittenNumber{200}};
      writer.addCells(sheet, {std::string("01"), "ID" + card, card, "会员" + card,
                              std::string("男"), sheet::WrittenNumber{13800000000.0 + n},
                              sheet::WrittenNumber{45292, sheet::NumberShape::Date},
                              sheet::WrittenNumber{47848.5, sheet::NumberShape::DateTime},
                              sheet::WrittenNumber{200}, principal, sheet::WrittenNumber{0}});
    }
    writer.close();
  }
  const CliResult first = import(*m_store, m_books.categories(), members, {"--rejects", name()});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto book = sheet::Workbook::open(membersRejects());
  ASSERT_EQ(book->rowCount(), 3);
  const int rowCol = columnOf(*book, "原行号");
  const int reasonCol = columnOf(*book, "失败原因");
  EXPECT_EQ(rowCol, 12);
  EXPECT_EQ(reasonCol, 13);
  EXPECT_EQ(book->cellText(2, rowCol), "3");
  EXPECT_EQ(book->cellText(3, rowCol), "6");
  EXPECT_NE(book->cellText(2, reasonCol).find("abc"), std::string::npos);
  struct Expected {
    int col;
    sheet::CellKind kind;
    sheet::NumberStyle style;
    std::string text;
  };
  using sheet::CellKind;
  using sheet::NumberStyle;
  for (const Expected& want :
       {Expected{3, CellKind::Text, NumberStyle::General, "T2"},
        Expected{6, CellKind::Number, NumberStyle::General, "13800000002"},
        Expected{7, CellKind::Number, NumberStyle::Date, "2024-01-01"},
        Expected{8, CellKind::Number, NumberStyle::Date, "2030-12-31 12:00:00"},
        Expected{9, CellKind::Number, NumberStyle::General, "200"},
        Expected{10, CellKind::Text, NumberStyle::General, "abc"},
        Expected{11, CellKind::Number, NumberStyle::General, "0"},
        Expected{rowCol, CellKind::Number, NumberStyle::General, "3"}}) {
    SCOPED_TRACE("column " + std::to_string(want.col));
    const sheet::Cell* cell = cellAt(*book, 2, want.col);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, want.kind);
    EXPECT_EQ(cell->style, want.style);
    EXPECT_EQ(book->cellText(2, want.col), want.text);
  }
  EXPECT_NE(sheetXml(membersRejects(), 1).find(R"(ySplit="1")"), std::string::npos);

  // Fixed where the reason says, and imported again as it stands.
  const std::string fixed = m_books.folder() + "/fixed.xlsx";
  {
    sheet::XlsxWriter writer(fixed);
    const int sheet = writer.addSheet("未导入");
    for (int row = 1; row <= book->rowCount(); ++row) {
      std::vector<sheet::WrittenCell> cells;
      for (const sheet::Cell& cell : book->rowCells(row)) {
        cells.resize(cell.col);
        cells.back() = sheet::writtenCopy(*book, cell);
      }
      if (row > 1) cells[9] = sheet::WrittenNumber{200};
      writer.addCells(sheet, cells);
    }
    writer.close();
  }
  const CliResult second = import(*m_store, m_books.categories(), fixed, {"--rejects", name()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find("会员资料失败"), std::string::npos) << second.out;
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardMaster"), "6");
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardMaster WHERE VCM_CreateDate LIKE "
                            "'2024-01-01%'"),
            "6");
  // Nothing was left to fix: the workbook of the first run is gone.
  EXPECT_FALSE(fs::exists(membersRejects()));
}

// A text with a character XML forbids, or one longer than a cell of a
// written workbook holds (read from a workbook another program wrote), in a
// row that failed: the workbook is whole and its reasons say what was cut.
TEST_F(Rejects, ForbiddenCharactersAndOverlongTextsKeepTheWorkbookWhole) {
  const std::string odd = "张\xEF\xBF\xBE三\xEF\xBF\xBF";
  Rows rows{GeneratedWorkbooks::memberTitles()};
  rows.push_back(GeneratedWorkbooks::member("OK1", "100"));
  rows.push_back(GeneratedWorkbooks::member("ODD", "abc"));
  rows.back()[3] = odd;
  const CliResult forbidden = import(*m_store, m_books.categories(),
                                     m_books.write("odd.xlsx", rows), {"--rejects", name()});
  ASSERT_EQ(forbidden.status, 0) << forbidden.err;
  EXPECT_NE(forbidden.err.find("未导入的行已写入:" + membersRejects()), std::string::npos)
      << forbidden.err;
  EXPECT_EQ(sheet::Workbook::open(membersRejects())->cellText(2, 4), odd);

  const std::string noCategories = m_books.write("no_categories.xlsx", {{"类别编号", "类别名称"}});
  const CliResult overlong = import(*m_store, noCategories,
                                    std::string(VIP_FIXTURES) + "/import/members_overlong_text.xls",
                                    {"--rejects", name()});
  ASSERT_EQ(overlong.status, 0) << overlong.err;
  const auto book = sheet::Workbook::open(membersRejects());
  ASSERT_EQ(book->rowCount(), 3);
  // Each character is written as 7 ("_x0001_"): 4,681 of them fill a cell.
  const std::size_t kept = sheet::XlsxWriter::kMaxCellText / 7;
  EXPECT_EQ(book->cellText(2, 4), std::string(kept, '\x01'));
  std::string noncharacters;
  for (std::size_t i = 0; i < kept; ++i)
    noncharacters += "\xEF\xBF\xBE";
  EXPECT_EQ(book->cellText(3, 4), noncharacters);
  for (const auto& [row, length] : {std::pair{2, 6000}, std::pair{3, 5001}}) {
    const std::string reason = book->cellText(row, 13);
    EXPECT_EQ(reason.rfind("'abc' is not a valid floating point value;", 0), 0u) << reason;
    EXPECT_NE(reason.find("第4列'姓名'的文字长" + std::to_string(length) +
                          "个字符,超出单元格的上限,只写入了前" + std::to_string(kept) + "个字符"),
              std::string::npos)
        << reason;
  }
  EXPECT_EQ(namesIn(m_books.folder()).count("fix.categories.xlsx"), 0u);
}

// One run's workbooks are one set: an older run's workbook of a phase this
// run wrote nothing for is removed, also when the run ended in that phase.
TEST_F(Rejects, AnOlderRunsWorkbooksDoNotStayBesideThisOnes) {
  for (const std::string& older : {membersRejects(), categoriesRejects()}) {
    sheet::XlsxWriter writer(older);
    writer.addRow({"an older run's row"});
    writer.close();
  }
  m_store->exec("DROP TABLE VipCardMaster");
  const std::string categories = m_books.write(
      "categories_twice.xlsx", {{"类别编号", "类别名称"}, {"01", "金卡"}, {"01", "又一个"}});
  const CliResult result = import(*m_store, categories, m_books.members(3), {"--rejects", name()});
  EXPECT_EQ(result.status, 1) << result.err;
  const auto book = sheet::Workbook::open(categoriesRejects());
  EXPECT_EQ(book->cellText(2, 2), "又一个");
  EXPECT_FALSE(fs::exists(membersRejects())) << result.err;
}

// A NAME that cannot give the files is a usage error, said before anything
// connects; never an abort.
TEST_F(Rejects, ANameThatCannotBeWrittenIsAUsageError) {
  const std::string file = m_books.folder() + "/plain_file";
  std::ofstream(file) << "x";
  const std::string locked = m_books.folder() + "/locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  const std::string members = m_books.members(3);
  struct Case {
    std::string name;
    std::string says;
    bool needsUser = false;  // root reads every folder
  };
  const std::vector<Case> cases = {
      {"", "--rejects takes a NAME"},
      {m_books.folder() + "/", "--rejects takes a NAME"},
      {m_books.folder() + "/" + std::string(5000, 'n'), "File name too long"},
      {file + "/fix", "Not a directory"},
      {m_books.folder() + "/no/such/folder/fix", "No such file or directory"},
      {locked + "/fix", "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 80));
    if (c.needsUser && ::geteuid() == 0) continue;
    const CliResult result = import(*m_store, m_books.categories(), members, {"--rejects", c.name});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  fs::permissions(locked, fs::perms::owner_all);
  // NAME's members workbook is the member workbook being imported.
  const std::string own = m_books.write("own.members.xlsx", {GeneratedWorkbooks::memberTitles()});
  const CliResult clash =
      import(*m_store, m_books.categories(), own, {"--rejects", m_books.folder() + "/own"});
  EXPECT_EQ(clash.status, 2) << clash.err;
  EXPECT_NE(clash.err.find("would replace the workbook"), std::string::npos) << clash.err;
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardType"), "0");
}

// A second signal while the rows not yet tried are written ends the program
// at once, and no partial workbook is left behind.
TEST_F(Rejects, ASecondSignalWhileWritingLeavesNoPartialWorkbook) {
  CliProcess cli({"import", "--connect", m_store->connectionString(), "--categories",
                  m_books.categories(), "--members", m_books.members(20000), "--rejects", name()});
  m_store->waitForMembers(50, [&] { return cli.running(); });
  cli.signal(SIGINT);
  ASSERT_TRUE(cli.waitForOutput("导入已中断", std::chrono::seconds(60)));
  cli.signal(SIGINT);
  const CliResult result = cli.finish();
  ASSERT_TRUE(result.signal == SIGINT || result.status == 130) << result.err;
  for (const std::string& file : namesIn(m_books.folder()))
    EXPECT_EQ(file.rfind(".vipimport-", 0), std::string::npos) << file;
  if (result.signal != SIGINT) GTEST_LOG_(INFO) << "the workbook was written before the signal";
  if (fs::exists(membersRejects())) {
    const auto book = sheet::Workbook::open(membersRejects());
    EXPECT_GT(book->rowCount(), 19000);
  }
}

// A disk that fills up while the rows to fix are written: the import's own
// result stands (its log, its summary), stderr says in our words that the
// workbook could not be written, nothing of it is left, and the library
// prints nothing.
TEST_F(Rejects, AFullDiskIsSaidInOurWordsAfterTheImportsResult) {
  Rows rows{GeneratedWorkbooks::memberTitles()};
  for (int n = 1; n <= 1000; ++n)
    rows.push_back(GeneratedWorkbooks::member("F" + std::to_string(n), "abc"));
  const std::string members = m_books.write("failing.xlsx", rows);
  const std::string small = m_books.folder() + "/small";
  fs::create_directory(small);
  std::vector<std::string> args{VIP_CLI,          "import",
                                "--connect",      m_store->connectionString(),
                                "--categories",   m_books.categories(),
                                "--members",      members,
                                "--rejects",      small + "/fix",
                                "--commit-every", "1000"};
  const auto ran = runOnSmallFileSystem(small, 8, [&] {
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(VIP_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::printf("\nexit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    for (const std::string& file : namesIn(small))
      std::printf("left %s\n", file.c_str());
    return 0;
  });
  if (const auto* reason = std::get_if<std::string>(&ran)) GTEST_SKIP() << *reason;
  const auto& result = std::get<ChildResult>(ran);
  EXPECT_NE(result.out.find(">>>会员资料数量:1000 成功导入数量:0\n"), std::string::npos)
      << result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 400));
  EXPECT_NE(result.out.find("\nexit 1\n"), std::string::npos);
  EXPECT_EQ(result.out.find("left "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("导入完毕"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("the rows to fix could not be written: Cannot write the workbook '" +
                            small + "/fix.members.xlsx': No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("[ERROR]"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vip::test
