// Key stores made at test time by the real tools, once per test program: `openssl pkcs12` for
// PKCS#12 files (current and legacy algorithms, an empty password, no friendly name, no MAC) and
// Debian's OpenJDK keytool for JKS, JCEKS and Java's own PKCS#12. keytool takes about a second a
// run, so every test shares the one set, made on first use and removed when the program ends.
#pragma once

#include <string>

#include "testing/cert_factory.h"

namespace testing_support {

inline constexpr char kKeytoolProgram[] = "/usr/bin/keytool";
inline constexpr char kOpensslProgram[] = "/usr/bin/openssl";

// The certificates, by the date each expires:
//   early         "Early Trust", self-signed          2029-06-01  a trusted-certificate entry
//   intermediate  "Keystore Intermediate", by root    2031-01-01
//   leaf          "leaf.example", by intermediate     2035-01-01  the key entry "Server Key"
//   root          "Keystore Root", self-signed        2045-01-01
// The files, in dir:
//   current.p12  leaf, key, intermediate, root; friendly name "Server Key"; AES-256 (openssl's
//                default), certificates in an encrypted bag; password kKeystorePassword
//   legacy.p12   the same with -legacy (certificates under RC2-40, key under 3DES)
//   empty.p12    the same with the empty password and no friendly name
//   nomac.p12    the same as current.p12 without integrity check, 65536 iterations
//   store.jks    keytool: "server key" (leaf, intermediate, root) and "early"
//   store.jceks  keytool: the same entries and the secret key "secret"
//   java.p12     keytool's PKCS#12 of store.jceks
struct KeystoreFixtures {
  std::string error;  // why the set could not be made; empty when it was
  std::string dir;
  TestCert root, intermediate, leaf, early;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

inline constexpr char kKeystorePassword[] = "s3cret";

const KeystoreFixtures& Keystores();

}  // namespace testing_support
