// OpenSSH certificates (the "*-cert.pub" files that `ssh-keygen -s` writes): their wire format
// read field by field, bounded by what is left at every length. The signature is not verified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace platform {

// The certificate types of OpenSSH.
inline constexpr uint32_t kSshUserCertificate = 1;
inline constexpr uint32_t kSshHostCertificate = 2;
// The valid-before of a certificate that never expires (`ssh-keygen -V ...:forever`).
inline constexpr uint64_t kSshForever = UINT64_MAX;

// Every field of a certificate, in the order of its encoding, as written there.
struct SshCertificate {
  std::string key_type;  // "ssh-ed25519-cert-v01@openssh.com", ...
  std::string nonce;
  // The certified key's own fields, by key type: e and n (RSA), p, q, g and y (DSA), the curve
  // and the point (ECDSA), the key (Ed25519); a security key's application after them.
  std::vector<std::string> public_key;
  uint64_t serial = 0;
  uint32_t type = 0;  // kSshUserCertificate or kSshHostCertificate
  std::string key_id;
  std::vector<std::string> principals;
  uint64_t valid_after = 0;   // seconds since 1970 UTC
  uint64_t valid_before = 0;  // seconds since 1970 UTC, or kSshForever
  std::vector<std::pair<std::string, std::string>> critical_options;  // name, data
  std::vector<std::pair<std::string, std::string>> extensions;        // name, data
  std::string reserved;
  std::string signature_key;
  std::string signature;

  friend bool operator==(const SshCertificate&, const SshCertificate&) = default;
};

// Reads a certificate in its wire format: exactly one, with no byte left over. Errors start with
// "sshcert: ", for example "sshcert: malformed certificate: key id past the end",
// "sshcert: unknown certificate key type \"x\"", "sshcert: unknown certificate type 3".
Result<SshCertificate> ParseSshCertificate(std::string_view blob);

// The certificate's wire format, as ParseSshCertificate reads it back: for a certificate it has
// read, the very bytes it read.
std::string WriteSshCertificate(const SshCertificate& certificate);

// Reads the certificate of a "*-cert.pub" file: its first line other than blank lines and "#"
// comments, "<type> <base64> [comment]". The type word must name a certificate type and the
// blob must hold that same type. A plain public key fails with
// "sshcert: not an OpenSSH certificate (ssh-ed25519)".
Result<SshCertificate> ParseSshCertificateFile(std::string_view content);

}  // namespace platform
