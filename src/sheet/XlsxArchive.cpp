/*
 * Reads the parts of an .xlsx zip package through libzip, with caps against zip bombs.
 * Construction wraps either a memory buffer or a file in a zip source, opens it read-only and
 * indexes every entry under a normalised name, refusing any package where two entries normalise
 * alike. openPart looks an entry up, refuses it if encrypted and returns an Inflater. The Inflater
 * hands out 256 KiB chunks, read either directly or from a ReadAhead thread, and counts each one
 * against a cap on the whole package and a cap on the part's ratio. read and readSmall drive such
 * a stream into a sink.
 */
#include "sheet/XlsxArchive.h"

#include <zip.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/AsciiCase.h"
#include "sheet/SheetError.h"

namespace vip::sheet {

namespace {

// A part name as it is looked up: ASCII letters lowered, "\" read as "/",
// without a leading "/".
std::string normalisedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name)
    out.push_back(c == '\\' ? '/' : toLowerAscii(c));
  // Leading slashes are dropped after lowering, so "/XL\Workbook.xml" becomes "xl/workbook.xml"; a
  // name made only of slashes becomes empty.
  const std::size_t start = out.find_first_not_of('/');
  return start == std::string::npos ? std::string() : out.substr(start);
}

// The message is copied because callers call zip_error_fini right after, which frees the string
// libzip returned.
std::string zipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Inflates a large part on a second thread, a few chunks ahead of the
// parser, so that inflating and parsing a big worksheet overlap. At most
// kChunks buffers exist; the destructor stops and joins the thread on every
// path, a parse failure included.
class ReadAhead {
 public:
  // Only four buffers ever exist, split between the free pool, the full queue and the one the
  // reader holds, so at most about 1 MiB is inflated ahead.
  static constexpr std::size_t kChunks = 4, kChunkSize = std::size_t{256} * 1024;

  explicit ReadAhead(zip_file_t* file) : m_file(file) {
    for (std::size_t i = 0; i < kChunks; ++i)
      m_free.emplace_back(kChunkSize);
    m_thread = std::thread([this] { run(); });
  }
  // Setting m_stop under the lock and notifying wakes run if it is waiting for a free buffer; if
  // it is inside zip_fread, it finishes that read and then sees m_stop on its next wait.
  ~ReadAhead() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk into `chunk` (its size set to the bytes inflated); false
  // at the end. A damaged stream leaves its reason in `error`.
  bool next(std::vector<char>& chunk, std::string& error) {
    std::unique_lock lock(m_mutex);
    // Full chunks are handed out before the end or an error is reported, so a read error surfaces
    // only after every good chunk is consumed.
    m_changed.wait(lock, [this] { return !m_full.empty() || m_done; });
    if (m_full.empty()) {
      error = m_error;
      return false;
    }
    // The caller's previous buffer goes back to the pool here; it is empty on the first call. This
    // recycling is what lets the producer move ahead.
    if (!chunk.empty()) m_free.push_back(std::move(chunk));
    chunk = std::move(m_full.front());
    m_full.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return true;
  }

 private:
  void run() {
    for (;;) {
      std::vector<char> buffer;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || !m_free.empty(); });
        if (m_stop) return;
        buffer = std::move(m_free.back());
        m_free.pop_back();
      }
      // A recycled buffer was shrunk to the bytes it last held, so it is grown back before the
      // next read.
      buffer.resize(kChunkSize);
      // The read happens outside the lock, so the reader can take queued chunks while this one
      // inflates.
      const zip_int64_t got = zip_fread(m_file, buffer.data(), buffer.size());
      {
        std::lock_guard lock(m_mutex);
        if (got < 0) {
          m_error = zip_error_strerror(zip_file_get_error(m_file));
          m_done = true;
        } else if (got == 0) {
          m_done = true;
        } else {
          buffer.resize(static_cast<std::size_t>(got));
          m_full.push_back(std::move(buffer));
        }
      }
      m_changed.notify_all();
      // After the end or an error the thread exits; any queued chunks stay in m_full for next to
      // drain.
      if (got <= 0) return;
    }
  }

  zip_file_t* m_file;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::vector<char>> m_full;
  std::vector<std::vector<char>> m_free;
  std::string m_error;
  bool m_done = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace

XlsxArchive::XlsxArchive(std::span<const unsigned char> bytes, std::string fileName, Limits limits)
    : m_fileName(std::move(fileName)), m_limits(limits) {
  if (bytes.empty()) fail(SheetError::Kind::NotAWorkbook, "the file is empty");
  zip_error_t error;
  zip_error_init(&error);
  // Flag 0 tells libzip not to free the buffer, which is why the bytes must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    fail(SheetError::Kind::DamagedContainer, "cannot read the zip package: " + text);
  }
  zip_error_fini(&error);
  openSource(source);
}

XlsxArchive::XlsxArchive(const std::string& path, std::string fileName, Limits limits)
    : m_fileName(std::move(fileName)), m_limits(limits) {
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 take the whole file.
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    fail(SheetError::Kind::CannotRead, "cannot read the workbook: " + text);
  }
  zip_error_fini(&error);
  openSource(source);
}

void XlsxArchive::openSource(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  // No ZIP_CHECKCONS: some writers leave harmless differences between local
  // headers and the central directory; damage shows as a CRC error on read.
  m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (m_zip == nullptr) {
    // On failure zip_open_from_source leaves the source with the caller, so it is freed here; on
    // success the archive owns it.
    zip_source_free(source);
    // The code is read before zip_error_fini clears the error.
    bool notZip = zip_error_code_zip(&error) == ZIP_ER_NOZIP;
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    if (notZip)
      fail(SheetError::Kind::DamagedContainer,
           "not a zip package (truncated, or not an .xlsx workbook)");
    fail(SheetError::Kind::DamagedContainer, "damaged zip package: " + text);
  }
  zip_error_fini(&error);
  // A throwing constructor never runs the destructor, so the handle is discarded here before the
  // exception is rethrown.
  try {
    indexEntries();
  } catch (...) {
    zip_discard(m_zip);
    throw;
  }
}

XlsxArchive::~XlsxArchive() {
  if (m_zip != nullptr) zip_discard(m_zip);
}

void XlsxArchive::fail(SheetError::Kind kind, const std::string& reason) const {
  throw SheetError(kind, m_fileName + ": " + reason);
}

std::optional<std::uint64_t> XlsxArchive::locate(std::string_view part) const {
  const auto found = m_entries.find(normalisedName(part));
  if (found == m_entries.end()) return std::nullopt;
  return found->second;
}

void XlsxArchive::indexEntries() {
  const zip_int64_t count = zip_get_num_entries(m_zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint64_t>(i);
    // Raw encoding keeps the names as stored, so the comparison is byte for byte after
    // normalising.
    const char* name = zip_get_name(m_zip, index, ZIP_FL_ENC_RAW);
    if (name == nullptr)
      fail(SheetError::Kind::DamagedContainer,
           "damaged zip package: " + std::string(zip_strerror(m_zip)));
    // Entries differing only in case or separator, such as "xl/a.xml" and "XL\a.xml", collide
    // here.
    if (!m_entries.emplace(normalisedName(name), index).second)
      fail(SheetError::Kind::DamagedContainer, "the package holds two entries named " +
                                                   std::string(name) +
                                                   ", so which one is the part is unclear");
  }
}

bool XlsxArchive::contains(std::string_view part) const {
  return locate(part).has_value();
}

// A part's bytes as they inflate, counted against the archive's caps.
class XlsxArchive::Inflater final : public PartStream {
 public:
  Inflater(XlsxArchive& archive, std::string part, zip_file_t* file, std::uint64_t compressed)
      : m_archive(archive), m_part(std::move(part)), m_file(file), m_compressed(compressed) {
    // A compressed size of 0 (unknown) always reads directly. With the default 4 MiB floor, a part
    // compressed to 5 MiB uses the thread.
    if (compressed >= archive.m_limits.readAheadFloor)
      m_ahead = std::make_unique<ReadAhead>(m_file.get());
  }

  bool next(std::span<const char>& chunk) override {
    std::size_t got = 0;
    if (m_ahead) {
      std::string error;
      if (!m_ahead->next(m_chunk, error)) {
        // An empty error means a clean end of the part.
        if (!error.empty()) damaged(error);
        return false;
      }
      got = m_chunk.size();
    } else {
      m_chunk.resize(kChunkSize);
      const zip_int64_t read = zip_fread(m_file.get(), m_chunk.data(), m_chunk.size());
      if (read < 0) damaged(zip_error_strerror(zip_file_get_error(m_file.get())));
      if (read == 0) return false;
      got = static_cast<std::size_t>(read);
    }
    // Each chunk is counted before it is handed out, so a cap fails before the parser sees the
    // offending bytes.
    account(got);
    chunk = std::span<const char>(m_chunk.data(), got);
    return true;
  }

 private:
  static constexpr std::size_t kChunkSize = std::size_t{256} * 1024;

  void account(std::uint64_t size) {
    const Limits& limits = m_archive.m_limits;
    m_partRead += size;
    m_archive.m_totalRead += size;
    // With the default cap of 2 GiB, the message reports 2048 MiB, since the shift rounds down to
    // whole MiB.
    if (m_archive.m_totalRead > limits.totalBytes) {
      m_archive.fail(SheetError::Kind::Limits, "the package inflates to more than " +
                                                   std::to_string(limits.totalBytes >> 20) +
                                                   " MiB (a zip bomb?)");
    }
    // The division is integer. For a part compressed to 102400 bytes with the defaults, 20 MiB
    // inflated gives 20971520 / 200 = 104857, which is over 102400, so the part fails. With an
    // unknown size of 0, any part past 16 MiB fails.
    if (m_partRead > limits.ratioFloor && m_partRead / limits.maxRatio > m_compressed) {
      m_archive.fail(SheetError::Kind::Limits, "the part " + m_part + " inflates more than " +
                                                   std::to_string(limits.maxRatio) +
                                                   " times its compressed size (a zip bomb?)");
    }
  }
  [[noreturn]] void damaged(const std::string& reason) {
    m_archive.fail(SheetError::Kind::DamagedContainer,
                   "the part " + m_part + " is damaged: " + reason);
  }

  XlsxArchive& m_archive;
  std::string m_part;
  // ZipFileCloser closes the entry when the Inflater dies, after m_ahead has joined its thread.
  std::unique_ptr<zip_file_t, ZipFileCloser> m_file;
  std::uint64_t m_compressed;
  std::uint64_t m_partRead = 0;
  std::vector<char> m_chunk;
  // Declared last: its thread reads m_file, so it stops first.
  std::unique_ptr<ReadAhead> m_ahead;
};

std::unique_ptr<XlsxArchive::PartStream> XlsxArchive::openPart(std::string_view part) {
  std::optional<std::uint64_t> index = locate(part);
  if (!index) fail(SheetError::Kind::Malformed, "the part " + std::string(part) + " is missing");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(m_zip, *index, 0, &stat) != 0) {
    fail(SheetError::Kind::DamagedContainer,
         "cannot read the part " + std::string(part) + ": " + zip_strerror(m_zip));
  }
  // Encryption is refused only when libzip reports the method; otherwise the entry is opened as
  // is.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    fail(SheetError::Kind::Unsupported, "the part " + std::string(part) + " is encrypted");
  }
  // An unknown compressed size becomes 0, which turns off read-ahead and, past ratioFloor, fails
  // the ratio check.
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  zip_file_t* file = zip_fopen_index(m_zip, *index, 0);
  if (file == nullptr)
    fail(SheetError::Kind::DamagedContainer,
         "cannot read the part " + std::string(part) + ": " + zip_strerror(m_zip));
  // The Inflater takes ownership of the opened entry.
  return std::make_unique<Inflater>(*this, std::string(part), file, compressed);
}

void XlsxArchive::read(std::string_view part,
                       const std::function<void(std::span<const char>)>& sink) {
  const std::unique_ptr<PartStream> stream = openPart(part);
  std::span<const char> chunk;
  // Each chunk is valid only during its sink call; a throwing sink unwinds through the stream's
  // destructor, which joins any read-ahead thread.
  while (stream->next(chunk))
    sink(chunk);
}

std::string XlsxArchive::readSmall(std::string_view part, std::size_t maxBytes) {
  std::string text;
  read(part, [&](std::span<const char> chunk) {
    // The check comes before the append, so text never grows past maxBytes; with the default of 64
    // MiB, a part of 64 MiB plus one byte fails.
    if (text.size() + chunk.size() > maxBytes) {
      fail(SheetError::Kind::Limits, "the part " + std::string(part) + " is larger than " +
                                         std::to_string(maxBytes >> 20) + " MiB");
    }
    text.append(chunk.data(), chunk.size());
  });
  return text;
}

}  // namespace vip::sheet
