/*
 * Wraps ODBC handles and turns driver failures into StoreError. A handle is allocated on
 * construction and freed on destruction or move-assignment. check() passes success through; on
 * failure it reads the handle's diagnostic records, joins them into one message and classifies the
 * SQLSTATE. A statement handle keeps its parent connection, so a failure can count as a lost
 * connection when the driver marks that connection dead. Where a secret is given, each diagnostic
 * text has it masked before it leaves the handle.
 */
#include "store/odbc/OdbcHandle.h"

#include <algorithm>

#include "common/Messages.h"
#include "store/StoreError.h"
#include "store/odbc/OdbcWideText.h"

namespace vip::store {

namespace {

// "[unixODBC][FreeTDS][SQL Server]Login failed" → "Login failed". The
// prefixes name the layers, not the fault; a message that is nothing but
// prefixes is kept as it is.
std::string withoutLayerPrefixes(const std::string& text) {
  // Skips each leading bracketed group; an unclosed '[' stops the skip and leaves the rest as it
  // is.
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == '[') {
    const std::size_t close = text.find(']', pos);
    if (close == std::string::npos) break;
    pos = close + 1;
  }
  // For example "[a][b]" leaves pos at 6, the text's size, so the whole text comes back.
  if (pos >= text.size()) return text;
  return text.substr(pos);
}

// The PostgreSQL driver appends a line of its own to the server's text.
std::string withoutDriverTrailer(std::string text) {
  // Erases from the semicolon to the end, so everything the driver appended goes with it.
  const std::size_t trailer = text.find(";\nError while");
  if (trailer != std::string::npos) text.erase(trailer);
  return text;
}

// One line fit for a message: line breaks and tabs as blanks, other control
// characters escaped, no trailing blanks.
std::string oneLine(const std::string& text) {
  std::string line = vip::messageText(text, std::string::npos);
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

// Letters, digits and the bytes of non-ASCII characters make up words.
bool isWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || c == '_';
}

}  // namespace

// An empty state, as check() passes when there is no diagnostic record, falls through to General.
StoreError::Kind kindOfSqlState(const std::string& state) {
  // 08xxx: connection exceptions; 57P01-57P03: the server is shutting down.
  if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03") {
    return StoreError::Kind::ConnectionLost;
  }
  // 40001 is a serialization failure and 40P01 a deadlock, both worth retrying.
  if (state == "40001" || state == "40P01") return StoreError::Kind::Retryable;
  // 25006: a read-only transaction (a read-only database or server); class
  // 53: out of resources, a full disk among them.
  if (state == "25006" || state.rfind("53", 0) == 0) return StoreError::Kind::StorageFailed;
  return StoreError::Kind::General;
}

// Only a statement handle records its parent as the connection; other handle types never report a
// dead connection.
OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent,
                       std::shared_ptr<const std::string> secret)
    : m_connection(type == SQL_HANDLE_STMT ? parent : SQL_NULL_HANDLE),
      m_type(type),
      m_secret(std::move(secret)) {
  const SQLRETURN rc = SQLAllocHandle(type, parent, &m_handle);
  if (!SQL_SUCCEEDED(rc)) {
    m_handle = SQL_NULL_HANDLE;
    throw StoreError("Cannot allocate an ODBC handle");
  }
}

OdbcHandle::~OdbcHandle() {
  release();
}

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : m_handle(other.m_handle),
      m_connection(other.m_connection),
      m_type(other.m_type),
      m_secret(std::move(other.m_secret)) {
  // Nulling the source's handle keeps its destructor from freeing the handle this object now owns.
  other.m_handle = SQL_NULL_HANDLE;
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  if (this != &other) {
    // The handle held before is freed first, or it would leak.
    release();
    m_handle = other.m_handle;
    m_connection = other.m_connection;
    m_type = other.m_type;
    m_secret = std::move(other.m_secret);
    other.m_handle = SQL_NULL_HANDLE;
  }
  return *this;
}

void OdbcHandle::release() noexcept {
  if (m_handle != SQL_NULL_HANDLE) {
    SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
  }
}

SQLRETURN OdbcHandle::check(SQLRETURN rc) const {
  // SQL_SUCCESS_WITH_INFO and SQL_NO_DATA return unchanged; the SQLSTATE and native code come from
  // the first record only, while the text joins all records.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return rc;
  const std::vector<Diagnostic> records = diagnostics();
  std::string state = records.empty() ? std::string() : records.front().sqlState;
  const int native = records.empty() ? 0 : records.front().native;
  std::string text = message();
  if (text.empty()) {
    text = rc == SQL_INVALID_HANDLE ? "Invalid ODBC handle" : "The ODBC driver reported a failure";
  }
  StoreError::Kind kind = kindOfSqlState(state);
  // Any other state still counts as a lost connection when the connection reports itself dead.
  if (kind != StoreError::Kind::ConnectionLost && connectionDead())
    kind = StoreError::Kind::ConnectionLost;
  throw StoreError(text, kind, StoreError::EngineCode{native, std::move(state)});
}

bool OdbcHandle::connectionDead() const {
  if (m_connection == SQL_NULL_HANDLE) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttr(m_connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  // A failing attribute query counts as a live connection.
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

std::vector<OdbcHandle::Diagnostic> OdbcHandle::diagnostics() const {
  std::vector<Diagnostic> records;
  if (m_handle == SQL_NULL_HANDLE) return records;
  // Reads at most 20 records and stops at the first the driver no longer has.
  for (SQLSMALLINT i = 1; i <= 20; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    WideText buffer(1024, 0);
    SQLRETURN rc = SQLGetDiagRecW(m_type, m_handle, i, state, &native, buffer.data(),
                                  static_cast<SQLSMALLINT>(buffer.size()), &length);
    // When the text did not fit, length holds its full size in characters; reading again into
    // length + 1 units leaves room for the terminator, e.g. 1500 gives 1501.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(buffer.size())) {
      buffer.assign(static_cast<std::size_t>(length) + 1, 0);
      rc = SQLGetDiagRecW(m_type, m_handle, i, state, &native, buffer.data(),
                          static_cast<SQLSMALLINT>(buffer.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    // Clamps a negative or oversized length to the buffer.
    const std::size_t units =
        std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), buffer.size());
    std::string text = fromWide(buffer.data(), units);
    if (m_secret) text = maskSecret(std::move(text), *m_secret);
    records.push_back({fromWide(state, 5), static_cast<int>(native), std::move(text)});
  }
  return records;
}

std::string OdbcHandle::message() const {
  std::string all;
  for (const Diagnostic& record : diagnostics()) {
    std::string text = oneLine(withoutDriverTrailer(withoutLayerPrefixes(record.message)));
    // A text already contained in the joined message is dropped, so one repeated across records
    // appears once.
    if (text.empty() || all.find(text) != std::string::npos) continue;
    if (!all.empty()) all += "; ";
    all += text;
  }
  return all;
}

// Masks only whole-word occurrences: secret "pw1" is masked in "pw1 x" but not in "apw1", since
// 'a' and 'p' are both word bytes; a secret that begins or ends with a non-word byte matches
// whatever stands beside it on that side.
std::string maskSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos)) {
    const std::size_t end = pos + secret.size();
    const bool startsWord = pos == 0 || !isWordByte(text[pos - 1]) || !isWordByte(secret.front());
    const bool endsWord =
        end == text.size() || !isWordByte(text[end]) || !isWordByte(secret.back());
    if (startsWord && endsWord) {
      text.replace(pos, secret.size(), "***");
      // Searching resumes after the "***"; an unmasked match moves one byte on, so overlapping
      // occurrences are still found.
      pos += 3;
    } else {
      ++pos;
    }
  }
  return text;
}

}  // namespace vip::store
