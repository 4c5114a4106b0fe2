// A certificate authority directory for `openssl ca`, made at test time, that issues certificate
// revocation lists as operators make them.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {

class CrlAuthority {
 public:
  // A self-signed EC P-256 authority whose subject is `subject` in openssl's "/O=.../CN=..." form.
  explicit CrlAuthority(const std::string& subject = "/O=lapsewatch tests/CN=lapsewatch test CRL CA");

  // A list made by `openssl ca -gencrl` with `args` added (its times: "-crldays", "30", or
  // "-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", ...), as PEM.
  std::string Crl(const std::vector<std::string>& args) const;
  // Revokes a fresh certificate of the authority, so that the lists made after name it.
  void RevokeOne();
  // A list in DER, converted by `openssl crl`.
  std::string ToDer(const std::string& pem) const;
  const std::string& cert_pem() const { return cert_pem_; }

 private:
  TempDir dir_;
  std::string cert_pem_;
  int revoked_ = 0;
};

}  // namespace testing_support
