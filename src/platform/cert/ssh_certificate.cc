#include "platform/cert/ssh_certificate.h"

#include <array>
#include <optional>

#include "platform/base/text.h"
#include "platform/cert/pem.h"
#include "platform/cert/ssh_wire.h"

// Read by hand: Debian has no library that gives the fields of an OpenSSH certificate.

namespace platform {
namespace {

struct KeyType {
  std::string_view certificate;  // the type word of the certificate
  std::string_view plain;        // the type word of the key alone
  int key_fields;                // strings and mpints of the key, between nonce and serial
  std::string_view curve;        // an ECDSA key's first field; empty for other keys
};

// The certificate key types of OpenSSH (PROTOCOL.certkeys), security keys ("sk-") included.
constexpr std::array<KeyType, 8> kKeyTypes{{
    {"ssh-rsa-cert-v01@openssh.com", "ssh-rsa", 2, ""},
    {"ssh-dss-cert-v01@openssh.com", "ssh-dss", 4, ""},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256", 2, "nistp256"},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384", 2, "nistp384"},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521", 2, "nistp521"},
    {"ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519", 1, ""},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com", 3, "nistp256"},
    {"sk-ssh-ed25519-cert-v01@openssh.com", "sk-ssh-ed25519@openssh.com", 2, ""},
}};

const KeyType* CertificateKeyType(std::string_view word) {
  for (const KeyType& type : kKeyTypes) {
    if (type.certificate == word) return &type;
  }
  return nullptr;
}

const KeyType* PlainKeyType(std::string_view word) {
  for (const KeyType& type : kKeyTypes) {
    if (type.plain == word) return &type;
  }
  return nullptr;
}

// An outside word in an error text: quoted, and cut short, as a whole line of garbage may stand
// where the word was expected.
std::string QuotedWord(std::string_view word) {
  constexpr size_t kShown = 64;
  return word.size() <= kShown ? Quote(word) : Quote(word.substr(0, kShown)) + "...";
}

std::unexpected<Error> PastTheEnd(std::string_view field) {
  return Fail("sshcert: malformed certificate: " + std::string(field) + " past the end");
}

// The strings a string field holds, one after another.
Result<std::vector<std::string>> StringList(std::string_view list, std::string_view field) {
  std::vector<std::string> out;
  ssh::Reader reader(list);
  while (!reader.empty()) {
    const std::optional<std::string_view> text = reader.String();
    if (!text) return PastTheEnd(field);
    out.emplace_back(*text);
  }
  return out;
}

// The name and data pairs of the critical options or the extensions.
Result<std::vector<std::pair<std::string, std::string>>> NamedList(std::string_view list, std::string_view field) {
  Result<std::vector<std::string>> texts = StringList(list, field);
  if (!texts) return std::unexpected(texts.error());
  if (texts->size() % 2 != 0) return PastTheEnd(field);  // a name without its data
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < texts->size(); i += 2) out.emplace_back(std::move((*texts)[i]), std::move((*texts)[i + 1]));
  return out;
}

std::string ListText(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) ssh::AppendString(out, text);
  return out;
}

std::string NamedListText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, data] : pairs) {
    ssh::AppendString(out, name);
    ssh::AppendString(out, data);
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The first line that is neither blank nor a "#" comment, without blanks at its ends.
std::optional<std::string_view> FirstKeyLine(std::string_view content) {
  while (!content.empty()) {
    const size_t lf = content.find('\n');
    std::string_view line = ascii::Trim(content.substr(0, lf), " \t\r");
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (!line.empty() && line.front() != '#') return line;
  }
  return std::nullopt;
}

// The next word of a line, and the line after it.
std::string_view NextWord(std::string_view& line) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view word = line.substr(start, end - start);
  line.remove_prefix(end);
  return word;
}

}  // namespace

Result<SshCertificate> ParseSshCertificate(std::string_view blob) {
  ssh::Reader reader(blob);
  SshCertificate out;
  // Each field in turn; `field` names it in the error when it does not fit.
  const auto string = [&](std::string_view field, std::string& into) -> Status {
    const std::optional<std::string_view> text = reader.String();
    if (!text) return PastTheEnd(field);
    into = *text;
    return {};
  };
  const auto uint64 = [&](std::string_view field, uint64_t& into) -> Status {
    const std::optional<uint64_t> value = reader.Uint64();
    if (!value) return PastTheEnd(field);
    into = *value;
    return {};
  };

  if (Status s = string("key type", out.key_type); !s) return std::unexpected(s.error());
  const KeyType* type = CertificateKeyType(out.key_type);
  if (type == nullptr) return Fail("sshcert: unknown certificate key type " + QuotedWord(out.key_type));
  if (Status s = string("nonce", out.nonce); !s) return std::unexpected(s.error());
  out.public_key.resize(static_cast<size_t>(type->key_fields));
  for (std::string& field : out.public_key) {
    if (Status s = string("public key", field); !s) return std::unexpected(s.error());
  }
  if (!type->curve.empty() && out.public_key.front() != type->curve) {
    return Fail("sshcert: curve " + QuotedWord(out.public_key.front()) + " does not match the key type " +
                std::string(type->certificate));
  }
  if (Status s = uint64("serial", out.serial); !s) return std::unexpected(s.error());
  const std::optional<uint32_t> certificate_type = reader.Uint32();
  if (!certificate_type) return PastTheEnd("certificate type");
  out.type = *certificate_type;
  if (out.type != kSshUserCertificate && out.type != kSshHostCertificate) {
    return Fail("sshcert: unknown certificate type " + std::to_string(out.type));
  }
  if (Status s = string("key id", out.key_id); !s) return std::unexpected(s.error());
  std::string principals, critical_options, extensions;
  if (Status s = string("principals", principals); !s) return std::unexpected(s.error());
  if (Status s = uint64("valid-after", out.valid_after); !s) return std::unexpected(s.error());
  if (Status s = uint64("valid-before", out.valid_before); !s) return std::unexpected(s.error());
  if (Status s = string("critical options", critical_options); !s) return std::unexpected(s.error());
  if (Status s = string("extensions", extensions); !s) return std::unexpected(s.error());
  if (Status s = string("reserved field", out.reserved); !s) return std::unexpected(s.error());
  if (Status s = string("signature key", out.signature_key); !s) return std::unexpected(s.error());
  if (Status s = string("signature", out.signature); !s) return std::unexpected(s.error());
  if (!reader.empty()) return Fail("sshcert: malformed certificate: data after the signature");

  Result<std::vector<std::string>> principal_list = StringList(principals, "principals");
  if (!principal_list) return std::unexpected(principal_list.error());
  out.principals = std::move(*principal_list);
  auto option_list = NamedList(critical_options, "critical options");
  if (!option_list) return std::unexpected(option_list.error());
  out.critical_options = std::move(*option_list);
  auto extension_list = NamedList(extensions, "extensions");
  if (!extension_list) return std::unexpected(extension_list.error());
  out.extensions = std::move(*extension_list);
  return out;
}

std::string WriteSshCertificate(const SshCertificate& certificate) {
  std::string out;
  ssh::AppendString(out, certificate.key_type);
  ssh::AppendString(out, certificate.nonce);
  for (const std::string& field : certificate.public_key) ssh::AppendString(out, field);
  ssh::AppendUint64(out, certificate.serial);
  ssh::AppendUint32(out, certificate.type);
  ssh::AppendString(out, certificate.key_id);
  ssh::AppendString(out, ListText(certificate.principals));
  ssh::AppendUint64(out, certificate.valid_after);
  ssh::AppendUint64(out, certificate.valid_before);
  ssh::AppendString(out, NamedListText(certificate.critical_options));
  ssh::AppendString(out, NamedListText(certificate.extensions));
  ssh::AppendString(out, certificate.reserved);
  ssh::AppendString(out, certificate.signature_key);
  ssh::AppendString(out, certificate.signature);
  return out;
}

Result<SshCertificate> ParseSshCertificateFile(std::string_view content) {
  std::optional<std::string_view> line = FirstKeyLine(content);
  if (!line) return Fail("sshcert: no certificate line");
  const std::string_view word = NextWord(*line);
  const KeyType* type = CertificateKeyType(word);
  if (type == nullptr) {
    if (const KeyType* plain = PlainKeyType(word)) {
      return Fail("sshcert: not an OpenSSH certificate (" + std::string(plain->plain) + ")");
    }
    return Fail("sshcert: not an OpenSSH certificate (unknown key type " + QuotedWord(word) + ")");
  }
  const std::string_view base64 = NextWord(*line);
  if (base64.empty()) return Fail("sshcert: no certificate after the key type " + std::string(word));
  const std::optional<std::string> blob = DecodeBase64(base64);
  if (!blob) return Fail("sshcert: malformed base64");
  Result<SshCertificate> certificate = ParseSshCertificate(*blob);
  if (!certificate) return certificate;
  if (certificate->key_type != type->certificate) {
    return Fail("sshcert: the certificate holds key type " + QuotedWord(certificate->key_type) +
                ", not the " + std::string(type->certificate) + " of its line");
  }
  return certificate;
}

}  // namespace platform
