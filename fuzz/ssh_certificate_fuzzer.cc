// OpenSSH certificates, the bytes taken both as a "*-cert.pub" file and as a certificate's wire
// format. Beyond not crashing: errors carry the "sshcert: " prefix; the same bytes give the same
// result again; a certificate that was read writes back to the very bytes it was read from and
// reads back to the same fields; one more byte fails it; and its line, "<type> <base64>", reads
// back to the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/cert/ssh_certificate.h"

namespace {

using platform::Result;
using platform::SshCertificate;

bool Same(const Result<SshCertificate>& a, const Result<SshCertificate>& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error().message == b.error().message;
}

void CheckError(const Result<SshCertificate>& result) {
  if (!result) {
    fuzz::Check(result.error().message.starts_with("sshcert: "), "errors start with sshcert: ", result.error().message);
  }
}

void CheckWritesBack(const SshCertificate& cert) {
  const std::string written = platform::WriteSshCertificate(cert);
  const Result<SshCertificate> again = platform::ParseSshCertificate(written);
  fuzz::Check(again && *again == cert, "a certificate written out reads back to the same fields");
  const Result<SshCertificate> from_line =
      platform::ParseSshCertificateFile(cert.key_type + " " + fuzz::EncodeBase64(written) + " comment\n");
  fuzz::Check(from_line && *from_line == cert, "its line reads back to the same fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const Result<SshCertificate> file = platform::ParseSshCertificateFile(bytes);
  CheckError(file);
  fuzz::Check(Same(file, platform::ParseSshCertificateFile(bytes)), "a file gives the same result again");
  if (file) CheckWritesBack(*file);

  const Result<SshCertificate> blob = platform::ParseSshCertificate(bytes);
  CheckError(blob);
  fuzz::Check(Same(blob, platform::ParseSshCertificate(bytes)), "a blob gives the same result again");
  if (!blob) return 0;
  fuzz::Check(platform::WriteSshCertificate(*blob) == bytes, "a certificate writes back to the bytes it was read from");
  CheckWritesBack(*blob);
  const Result<SshCertificate> longer = platform::ParseSshCertificate(std::string(bytes) + '\0');
  fuzz::Check(!longer && longer.error().message == "sshcert: malformed certificate: data after the signature",
              "one more byte is data after the signature");
  return 0;
}
