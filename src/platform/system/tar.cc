#include "platform/system/tar.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <new>

#include "platform/base/text.h"
#include "platform/system/read_up_to.h"

namespace platform {
namespace {

constexpr size_t kTarBlock = 512;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::unexpected<Error> UnexpectedEof() { return Fail("unexpected EOF"); }

// The reader's own text; libarchive may report a failure without one.
std::unexpected<Error> ReaderError(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return Fail(text && *text ? text : fallback);
}

std::unexpected<Error> TooLarge(std::string_view name, const ByteLimit& limit) {
  return Fail("tar member " + Quote(name) + ": " + LargerThan(limit));
}

Result<std::string> CopyData(archive* a, std::string_view name, const ByteLimit& limit) {
  std::string content;
  for (;;) {
    const LimitedRead read =
        ReadUpTo(content, limit.bytes, [&](char* data, size_t size) { return archive_read_data(a, data, size); });
    if (read.over_limit) return TooLarge(name, limit);
    if (read.count > 0) continue;
    if (read.count == 0) return content;
    if (read.count == ARCHIVE_FATAL) return UnexpectedEof();
    return ReaderError(a, "invalid tar data");
  }
}

Result<std::string> Extract(std::string_view data, std::string_view name, const ByteLimit& limit) {
  // No output at all is an archive without members; less than one header is a cut-off one.
  // libarchive would call both an unrecognised format.
  if (data.empty()) return std::string();
  if (data.size() < kTarBlock) return UnexpectedEof();

  ArchivePtr a(archive_read_new());
  if (!a) return Fail("out of memory");
  // The tar reader understands ustar, pax and GNU headers; no filter is enabled, so compressed
  // data is refused.
  if (archive_read_support_format_tar(a.get()) != ARCHIVE_OK) return ReaderError(a.get(), "tar reader unavailable");
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return ReaderError(a.get(), "unrecognized archive format");
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return std::string();
    // A fatal read after a good start is the archive ending too early, whatever libarchive
    // calls it ("Truncated tar archive", "Truncated input file", or no text at all).
    if (r == ARCHIVE_FATAL) return UnexpectedEof();
    // ARCHIVE_WARN (such as a name that does not convert to the locale) still gives the header.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return ReaderError(a.get(), "invalid tar header");
    const char* pathname = archive_entry_pathname(entry);
    if (pathname && std::string_view(pathname) == name) return CopyData(a.get(), name, limit);
  }
}

}  // namespace

Result<std::string> ExtractMember(std::string_view archive, std::string_view name,
                                  const ByteLimit& limit) {
  try {
    return Extract(archive, name, limit);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace platform
