// A certificate authority made at test time, issuing server certificates for local TLS servers.
// The certificates come from MakeCert (cert_factory.h); this adds validity relative to now and
// the server names a leaf is for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/cert_factory.h"

namespace testing_support {

struct LeafOptions {
  std::string common_name = "localhost";
  bool has_common_name = true;  // false: no CN in the subject
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  int64_t not_before = -3600;         // seconds from now
  int64_t not_after = 90 * 86400;     // seconds from now
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "lapsewatch test CA");
  // An intermediate authority issued by `issuer`, valid from a day ago until `not_after` seconds
  // from now. Its servers send its certificate (cert()) after their own.
  TestCa(const TestCa& issuer, const std::string& common_name, int64_t not_after);

  TestCa(const TestCa&) = default;

  // A server certificate signed by this authority, with a fresh EC P-256 key and serial number.
  TestCert Issue(const LeafOptions& options) const;
  const std::string& cert_pem() const { return ca_.pem; }
  const TestCert& cert() const { return ca_; }

 private:
  TestCert ca_;
};

}  // namespace testing_support
