#include "platform/cert/ssh_certificate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "platform/cert/pem.h"
#include "testing/ssh_ca.h"

namespace platform {
namespace {

using testing_support::SshCa;
using testing_support::SshKeyType;

int64_t UnixUtc(int64_t year, int month, int day, int hour, int minute, int second) {
  return FromCivil(CivilTime{year, month, day, hour, minute, second}, 0, 0).unix_seconds;
}

// The blob of a "<type> <base64> [comment]" line, decoded here.
std::string BlobOf(const std::string& line) {
  const size_t start = line.find(' ') + 1;
  const std::optional<std::string> blob = DecodeBase64(line.substr(start, line.find(' ', start) - start));
  EXPECT_TRUE(blob.has_value()) << line;
  return blob.value_or("");
}

std::string LineOf(const std::string& type, const std::string& blob) {
  std::string b64;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < blob.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(blob[i]) << 16;
    if (i + 1 < blob.size()) group |= static_cast<uint8_t>(blob[i + 1]) << 8;
    if (i + 2 < blob.size()) group |= static_cast<uint8_t>(blob[i + 2]);
    b64 += kAlphabet[group >> 18];
    b64 += kAlphabet[(group >> 12) & 63];
    b64 += i + 1 < blob.size() ? kAlphabet[(group >> 6) & 63] : '=';
    b64 += i + 2 < blob.size() ? kAlphabet[group & 63] : '=';
  }
  return type + " " + b64 + " comment\n";
}

std::string Be32(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// An SSH string: a big-endian uint32 length, then the bytes.
std::string SshString(const std::string& text) { return Be32(static_cast<uint32_t>(text.size())) + text; }

// The offset just after the string that starts at `offset`.
size_t StringEnd(const std::string& blob, size_t offset) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<uint8_t>(blob.at(offset + i));
  return offset + 4 + n;
}

// Every key type ssh-keygen makes, as a user certificate with every field filled in; the
// certificate written back is the blob it was read from, byte for byte.
TEST(SshCertificateTest, ReadsEveryKeyTypeSshKeygenSigns) {
  SshCa ca;
  const struct {
    SshKeyType key;
    std::string key_type;
    size_t key_fields;
  } cases[] = {
      {{"rsa", 2048}, "ssh-rsa-cert-v01@openssh.com", 2},
      {{"dsa"}, "ssh-dss-cert-v01@openssh.com", 4},
      {{"ecdsa", 256}, "ecdsa-sha2-nistp256-cert-v01@openssh.com", 2},
      {{"ecdsa", 384}, "ecdsa-sha2-nistp384-cert-v01@openssh.com", 2},
      {{"ecdsa", 521}, "ecdsa-sha2-nistp521-cert-v01@openssh.com", 2},
      {{"ed25519"}, "ssh-ed25519-cert-v01@openssh.com", 1},
  };
  for (const auto& c : cases) {
    const std::string file = ca.Certificate("id " + c.key.type, {"-n", "alice,bob", "-z", "42", "-O", "force-command=/bin/true",
                                                                 "-V", "20300101000000Z:20310203040506Z"},
                                            c.key);
    const Result<SshCertificate> cert = ParseSshCertificateFile(file);
    ASSERT_TRUE(cert.has_value()) << c.key_type << ": " << cert.error().message;
    EXPECT_EQ(cert->key_type, c.key_type);
    EXPECT_EQ(cert->public_key.size(), c.key_fields) << c.key_type;
    EXPECT_EQ(cert->serial, 42u);
    EXPECT_EQ(cert->type, kSshUserCertificate);
    EXPECT_EQ(cert->key_id, "id " + c.key.type);
    EXPECT_EQ(cert->principals, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(cert->valid_after, static_cast<uint64_t>(UnixUtc(2030, 1, 1, 0, 0, 0)));
    EXPECT_EQ(cert->valid_before, static_cast<uint64_t>(UnixUtc(2031, 2, 3, 4, 5, 6)));
    ASSERT_EQ(cert->critical_options.size(), 1u);
    EXPECT_EQ(cert->critical_options[0].first, "force-command");
    EXPECT_EQ(cert->critical_options[0].second, SshString("/bin/true"));
    EXPECT_FALSE(cert->extensions.empty());  // permit-pty and its kin
    EXPECT_TRUE(cert->signature_key.starts_with(SshString("ssh-ed25519")));
    EXPECT_EQ(WriteSshCertificate(*cert), BlobOf(file)) << c.key_type;
  }
}

TEST(SshCertificateTest, HostAndUserCertificatesAndTheirWindows) {
  SshCa ca;
  const struct {
    std::vector<std::string> args;
    uint32_t type;
    uint64_t valid_after;
    uint64_t valid_before;
  } cases[] = {
      {{"-h", "-n", "h.example", "-V", "always:forever"}, kSshHostCertificate, 0, kSshForever},
      {{"-V", "always:forever"}, kSshUserCertificate, 0, kSshForever},
      {{"-h", "-V", "0x1:0x3afff4417f"}, kSshHostCertificate, 1, 253402300799},
      {{"-V", "0x5f5e1000:0x5f5e1001"}, kSshUserCertificate, 0x5f5e1000, 0x5f5e1001},
  };
  for (const auto& c : cases) {
    const Result<SshCertificate> cert = ParseSshCertificateFile(ca.Certificate("w", c.args));
    ASSERT_TRUE(cert.has_value()) << c.args.back() << ": " << cert.error().message;
    EXPECT_EQ(cert->type, c.type) << c.args.back();
    EXPECT_EQ(cert->valid_after, c.valid_after) << c.args.back();
    EXPECT_EQ(cert->valid_before, c.valid_before) << c.args.back();
  }
}

// Security-key certificates need a token to sign their keys: made here from a real certificate
// of the same curve, its type renamed and an application added after the key, as they carry one.
TEST(SshCertificateTest, SecurityKeyCertificates) {
  SshCa ca;
  const struct {
    SshKeyType key;
    size_t key_fields;
    std::string sk_type;
  } cases[] = {
      {{"ed25519"}, 1, "sk-ssh-ed25519-cert-v01@openssh.com"},
      {{"ecdsa", 256}, 2, "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"},
  };
  for (const auto& c : cases) {
    const std::string blob = BlobOf(ca.Certificate("token", {}, c.key));
    const size_t nonce = StringEnd(blob, 0);
    size_t key_end = StringEnd(blob, nonce);
    for (size_t i = 0; i < c.key_fields; ++i) key_end = StringEnd(blob, key_end);
    const std::string sk = SshString(c.sk_type) + blob.substr(nonce, key_end - nonce) + SshString("ssh:") +
                           blob.substr(key_end);
    const Result<SshCertificate> cert = ParseSshCertificateFile(LineOf(c.sk_type, sk));
    ASSERT_TRUE(cert.has_value()) << c.sk_type << ": " << cert.error().message;
    EXPECT_EQ(cert->key_id, "token");
    ASSERT_EQ(cert->public_key.size(), c.key_fields + 1) << c.sk_type;
    EXPECT_EQ(cert->public_key.back(), "ssh:");
    EXPECT_EQ(WriteSshCertificate(*cert), sk);
  }
}

TEST(SshCertificateTest, PlainKeysAndOtherTextAreNotCertificates) {
  SshCa ca;
  const std::pair<std::string, std::string> cases[] = {
      {ca.PublicKey({"ed25519"}), "sshcert: not an OpenSSH certificate (ssh-ed25519)"},
      {ca.PublicKey({"rsa", 1024}), "sshcert: not an OpenSSH certificate (ssh-rsa)"},
      {ca.PublicKey({"ecdsa", 384}), "sshcert: not an OpenSSH certificate (ecdsa-sha2-nistp384)"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n",
       "sshcert: not an OpenSSH certificate (unknown key type \"-----BEGIN\")"},
      {std::string(100, 'x') + "\x1b ...", "sshcert: not an OpenSSH certificate (unknown key type \"" +
                                               std::string(64, 'x') + "\"...)"},
      {"\x1b]0;title\x07 AAAA", "sshcert: not an OpenSSH certificate (unknown key type \"\\x1b]0;title\\a\")"},
      {"", "sshcert: no certificate line"},
      {"# only a comment\n\n  \r\n", "sshcert: no certificate line"},
      {"ssh-ed25519-cert-v01@openssh.com\n", "sshcert: no certificate after the key type ssh-ed25519-cert-v01@openssh.com"},
      {"ssh-ed25519-cert-v01@openssh.com AAA*\n", "sshcert: malformed base64"},
  };
  for (const auto& [content, want] : cases) {
    const Result<SshCertificate> cert = ParseSshCertificateFile(content);
    ASSERT_FALSE(cert.has_value()) << content;
    EXPECT_EQ(cert.error().message, want);
  }
}

// Blank and comment lines before the certificate, CRLF line ends and tabs between the words are
// read as ssh reads them; the comment is ignored.
TEST(SshCertificateTest, LineForms) {
  SshCa ca;
  const std::string file = ca.Certificate("forms", {});
  const std::string type = file.substr(0, file.find(' '));
  const std::string base64 = file.substr(type.size() + 1, file.find(' ', type.size() + 1) - type.size() - 1);
  for (const std::string& content : {"# made by ssh-keygen\n\n" + file, "  " + type + "\t" + base64 + "\r\n",
                                     type + " " + base64, type + " " + base64 + " a comment with spaces\nsecond line"}) {
    const Result<SshCertificate> cert = ParseSshCertificateFile(content);
    ASSERT_TRUE(cert.has_value()) << content << ": " << cert.error().message;
    EXPECT_EQ(cert->key_id, "forms");
  }
}

// Where the key id and the principals of an Ed25519 certificate lie: after its key type, nonce
// and key (three strings), its serial (8 bytes) and its type (4).
struct Ed25519Layout {
  explicit Ed25519Layout(const std::string& blob)
      : key_id(StringEnd(blob, StringEnd(blob, StringEnd(blob, 0))) + 8 + 4), principals(StringEnd(blob, key_id)) {}
  size_t key_id;      // the key id's length
  size_t principals;  // the principals' length
};

std::string Patched(std::string blob, size_t offset, const std::string& bytes) {
  blob.replace(offset, bytes.size(), bytes);
  return blob;
}

TEST(SshCertificateTest, HostileBlobsFailWithTheirError) {
  SshCa ca;
  const std::string blob = BlobOf(ca.Certificate("hostile", {"-h", "-n", "h.example"}));
  const Ed25519Layout at(blob);
  ASSERT_EQ(blob.substr(at.key_id, 11), SshString("hostile"));
  const uint32_t left_after_key_id_length = static_cast<uint32_t>(blob.size() - at.key_id - 4);
  const std::string ecdsa = BlobOf(ca.Certificate("curve", {}, {"ecdsa", 256}));
  const size_t curve = ecdsa.find(SshString("nistp256"));

  const std::pair<std::string, std::string> cases[] = {
      {Patched(blob, at.key_id, Be32(0xffffffff)), "sshcert: malformed certificate: key id past the end"},
      {Patched(blob, at.key_id, Be32(left_after_key_id_length + 1)), "sshcert: malformed certificate: key id past the end"},
      // The key id takes the rest: every later field is missing.
      {Patched(blob, at.key_id, Be32(left_after_key_id_length)), "sshcert: malformed certificate: principals past the end"},
      {Patched(blob, at.principals + 4, Be32(10)), "sshcert: malformed certificate: principals past the end"},
      {Patched(blob, at.key_id - 4, Be32(3)), "sshcert: unknown certificate type 3"},
      {Patched(blob, 4, "ssh-ed25518"), "sshcert: unknown certificate key type \"ssh-ed25518-cert-v01@openssh.com\""},
      {Patched(ecdsa, curve + 4, "nistp384"),
       "sshcert: curve \"nistp384\" does not match the key type ecdsa-sha2-nistp256-cert-v01@openssh.com"},
      {blob + '\0', "sshcert: malformed certificate: data after the signature"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Result<SshCertificate> cert = ParseSshCertificate(cases[i].first);
    ASSERT_FALSE(cert.has_value()) << "case " << i;
    EXPECT_EQ(cert.error().message, cases[i].second) << "case " << i;
  }
  // Cut anywhere, the certificate fails by the field that runs past its end.
  for (size_t size = 0; size < blob.size(); ++size) {
    const Result<SshCertificate> cert = ParseSshCertificate(blob.substr(0, size));
    ASSERT_FALSE(cert.has_value()) << size;
    EXPECT_TRUE(cert.error().message.starts_with("sshcert: malformed certificate: ")) << cert.error().message;
    EXPECT_TRUE(cert.error().message.ends_with(" past the end")) << cert.error().message;
  }
}

// The type word of the line and the type inside the blob must agree.
TEST(SshCertificateTest, TypeWordMustMatchTheBlob) {
  SshCa ca;
  const std::string blob = BlobOf(ca.Certificate("mismatch", {}));
  const Result<SshCertificate> cert = ParseSshCertificateFile(LineOf("ssh-rsa-cert-v01@openssh.com", blob));
  ASSERT_FALSE(cert.has_value());
  EXPECT_EQ(cert.error().message,
            "sshcert: the certificate holds key type \"ssh-ed25519-cert-v01@openssh.com\", not the "
            "ssh-rsa-cert-v01@openssh.com of its line");
}

// A key id is the issuer's text: read as it stands, control characters and all (the report
// escapes it).
TEST(SshCertificateTest, KeyIdIsReadAsItStands) {
  SshCa ca;
  const std::string id = "a\x1b[31m\nb\xff";
  const Result<SshCertificate> cert = ParseSshCertificateFile(ca.Certificate(id, {}));
  ASSERT_TRUE(cert.has_value()) << cert.error().message;
  EXPECT_EQ(cert->key_id, id);
}

}  // namespace
}  // namespace platform
