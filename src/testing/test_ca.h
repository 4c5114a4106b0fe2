// A certificate authority made at test time, issuing server certificates for local TLS servers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A certificate with its private key, both PEM.
struct IssuedCertificate {
  std::string cert_pem;
  std::string key_pem;
};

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

  IssuedCertificate Issue(const LeafOptions& options) const;
  const std::string& cert_pem() const { return ca_.cert_pem; }

 private:
  IssuedCertificate ca_;
};

}  // namespace testing_support
