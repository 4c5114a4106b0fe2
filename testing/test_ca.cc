/*
 * Builds authorities and server certificates by filling in CertOptions and passing them to
 * MakeCert, with the issuer's certificate where there is one. Validity is counted from the current
 * time, so the results do not go stale.
 */
#include "testing/test_ca.h"

#include <random>

#include "platform/base/instant.h"

namespace testing_support {
namespace {

// `seconds` from now as ASN.1 time text.
std::string FromNow(int64_t seconds) {
  platform::Instant t = platform::Now();
  t.unix_seconds += seconds;
  return Asn1Time(t);
}

// A positive serial number of 63 random bits, so that no two certificates of a run share one.
int64_t RandomSerial() {
  static std::mt19937_64 bits{std::random_device{}()};
  // The shift clears the sign bit and the final OR rules out zero: a draw of 0 gives 1.
  return static_cast<int64_t>(bits() >> 1) | 1;
}

}  // namespace

TestCa::TestCa(const std::string& common_name) {
  CertOptions options = CaOptions(common_name);
  // Starts a day in the past and ends 3650 days ahead, so a freshly made root is already valid.
  options.not_before = FromNow(-86400);
  options.not_after = FromNow(3650LL * 86400);
  options.serial = RandomSerial();
  ca_ = MakeCert(options);
}

TestCa::TestCa(const TestCa& issuer, const std::string& common_name, int64_t not_after) {
  CertOptions options = CaOptions(common_name);
  options.not_before = FromNow(-86400);
  options.not_after = FromNow(not_after);
  options.serial = RandomSerial();
  options.extensions.emplace_back("authorityKeyIdentifier", "keyid");
  ca_ = MakeCert(options, &issuer.ca_);
}

TestCert TestCa::Issue(const LeafOptions& leaf) const {
  CertOptions options;
  // Emptied first, so that a leaf with has_common_name false ends up with no common name at all.
  options.common_names.clear();
  if (leaf.has_common_name) options.common_names.push_back(leaf.common_name);
  options.not_before = FromNow(leaf.not_before);
  options.not_after = FromNow(leaf.not_after);
  options.serial = RandomSerial();
  std::string names;
  for (const std::string& dns : leaf.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : leaf.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) options.extensions.emplace_back("subjectAltName", names);
  options.extensions.emplace_back("basicConstraints", "critical,CA:FALSE");
  options.extensions.emplace_back("extendedKeyUsage", "serverAuth");
  options.extensions.emplace_back("authorityKeyIdentifier", "keyid");
  return MakeCert(options, &ca_);
}

}  // namespace testing_support
