#include "testing/crl_authority.h"

#include <cstdio>
#include <cstdlib>

#include "platform/system/file.h"
#include "testing/run_binary.h"

namespace testing_support {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

// Runs openssl in `dir`; a failure aborts with its output: a broken fixture must not pass for a
// parser fault.
RunResult Openssl(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), kOpenssl);
  RunResult r = RunProgram(args, {.cwd = dir});
  if (r.exit_status != 0) {
    std::fprintf(stderr, "openssl %s failed:\n%s\n", args[1].c_str(), r.err.c_str());
    std::abort();
  }
  return r;
}

std::string ReadWhole(const std::string& path) {
  auto content = platform::ReadFile(path);
  if (!content) {
    std::fprintf(stderr, "%s\n", content.error().message.c_str());
    std::abort();
  }
  return *content;
}

}  // namespace

CrlAuthority::CrlAuthority(const std::string& subject) {
  dir_.Write("index.txt", "");
  dir_.Write("crlnumber", "01\n");
  dir_.Write("ca.cnf", "default_ca = ca\n[ca]\ndatabase = index.txt\ncrlnumber = crlnumber\ndefault_md = sha256\n");
  Openssl(dir_.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", "ca.key", "-out", "ca.pem", "-utf8", "-subj", subject, "-days", "30"});
  cert_pem_ = ReadWhole(dir_.path() + "/ca.pem");
}

std::string CrlAuthority::Crl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.pem",
                                  "-out", "crl.pem"};
  all.insert(all.end(), args.begin(), args.end());
  Openssl(dir_.path(), all);
  return ReadWhole(dir_.path() + "/crl.pem");
}

void CrlAuthority::RevokeOne() {
  const std::string name = "revoked" + std::to_string(++revoked_);
  Openssl(dir_.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=" + name, "-days", "1",
                        "-CA", "ca.pem", "-CAkey", "ca.key"});
  Openssl(dir_.path(), {"ca", "-config", "ca.cnf", "-keyfile", "ca.key", "-cert", "ca.pem", "-revoke", name + ".pem",
                        "-crl_reason", "keyCompromise"});
}

std::string CrlAuthority::ToDer(const std::string& pem) const {
  dir_.Write("to-der.pem", pem);
  Openssl(dir_.path(), {"crl", "-in", "to-der.pem", "-outform", "DER", "-out", "to-der.der"});
  return ReadWhole(dir_.path() + "/to-der.der");
}

}  // namespace testing_support
