// A certificate authority made at test time, issuing server certificates for local TLS servers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// A certificate with its private key, both PEM.
struct IssuedCertificate {
  std::string cert_pem;
  std::string key_pem;
};

struct LeafOptions {
  std::optional<std::string> common_name = "localhost";  // absent: no CN in the subject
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

// A temporary directory removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace fixture
