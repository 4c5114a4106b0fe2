// Tar member extraction. The first input byte picks the mode:
// - even: the rest is an archive, searched for the member "c.pem"; extraction must give the same
//   answer twice and never an empty error text;
// - odd: the rest is a member's data, written into a ustar archive built here between two other
//   members; extraction must give the data back, a missing name nothing, and an archive cut off
//   inside the data "unexpected EOF".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/system/tar.h"
#include "settings.h"

namespace {

constexpr size_t kBlock = 512;
// The limit the program reads git's archives with.
constexpr platform::ByteLimit kLimit = settings::kContentLimit;

// One ustar header and the data padded to whole blocks.
std::string Member(std::string_view name, std::string_view data) {
  std::string header(kBlock, '\0');
  header.replace(0, name.size(), name);
  const auto octal = [&header](size_t offset, size_t width, unsigned long long value) {
    std::snprintf(header.data() + offset, width, "%0*llo", static_cast<int>(width - 1), value);
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, data.size());
  octal(136, 12, 0);
  header[156] = '0';
  header.replace(257, 6, std::string_view("ustar\0", 6));
  header.replace(263, 2, "00");
  header.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  header[155] = ' ';
  std::string out = header;
  out.append(data);
  out.append((kBlock - data.size() % kBlock) % kBlock, '\0');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  if ((data[0] & 1) == 0) {
    const platform::Result<std::string> first = platform::ExtractMember(rest, "c.pem", kLimit);
    const platform::Result<std::string> second = platform::ExtractMember(rest, "c.pem", kLimit);
    fuzz::Check(first.has_value() == second.has_value() &&
                    (first ? *first == *second : first.error().message == second.error().message),
                "extraction is deterministic");
    fuzz::Check(first || !first.error().message.empty(), "an error has a text");
    return 0;
  }

  const std::string archive = Member("certs/a.pem", "other") + Member("certs/c.pem", rest) +
                              Member("certs/c.pem", "second member of the same name") +
                              std::string(2 * kBlock, '\0');
  const platform::Result<std::string> got = platform::ExtractMember(archive, "certs/c.pem", kLimit);
  fuzz::Check(got.has_value() && *got == rest, "the first member of the name gives its data back",
              got ? "" : got.error().message);
  const platform::Result<std::string> none = platform::ExtractMember(archive, "c.pem", kLimit);
  fuzz::Check(none.has_value() && none->empty(), "names are matched whole: no such member gives nothing");
  if (!rest.empty()) {
    const size_t cut = 3 * kBlock + (data[0] >> 1) % rest.size();  // inside the data
    const platform::Result<std::string> truncated = platform::ExtractMember(std::string_view(archive).substr(0, cut), "certs/c.pem", kLimit);
    fuzz::Check(!truncated && truncated.error().message == "unexpected EOF",
                "an archive cut inside the data is an unexpected EOF");
  }
  return 0;
}
