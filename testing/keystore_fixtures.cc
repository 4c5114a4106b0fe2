/*
 * Builds the key stores by issuing four certificates in memory, writing them as PEM files to a
 * temporary directory and running a fixed list of openssl and keytool commands there. The Java
 * stores form a chain: current.p12 is imported into store.jks, that into store.jceks, and that
 * into java.p12, so the order of the commands matters. A command that fails ends the run and
 * leaves its output in the error field of the result, which tests have to look at before they open
 * a store.
 */
#include "testing/keystore_fixtures.h"

#include <memory>
#include <vector>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace testing_support {
namespace {

// keytool's start-up is most of its run; the quick compiler and a small heap shorten it.
const std::vector<std::string> kKeytool{kKeytoolProgram, "-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC",
                                        "-J-Xshare:auto", "-noprompt"};

// The shared options come first, so args[0] lands at index kKeytool.size(), which is 5. Make
// counts on that place when it names a failed command.
std::vector<std::string> Keytool(std::vector<std::string> args) {
  std::vector<std::string> argv = kKeytool;
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The input names are relative, so the command has to run in the directory that holds the PEM
// files.
std::vector<std::string> Pkcs12Export(const std::string& out, std::vector<std::string> extra) {
  std::vector<std::string> argv{kOpensslProgram, "pkcs12", "-export", "-in", "leaf.pem", "-inkey", "leaf.key",
                                "-certfile", "chain.pem", "-out", out};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

KeystoreFixtures Make(const TempDir& temp) {
  KeystoreFixtures f;
  f.dir = temp.path();
  f.root = MakeCert([] {
    CertOptions o = CaOptions("Keystore Root");
    o.not_after = "20450101000000Z";
    return o;
  }());
  // Signed with the root's key, so the root has to exist by now; the leaf needs this one in the
  // same way.
  f.intermediate = MakeCert(
      [] {
        CertOptions o = CaOptions("Keystore Intermediate");
        o.serial = 2;
        // A two-digit year, which X.509 reads as 2031 because values below 50 belong to the 2000s.
        // The root's date writes all four digits.
        o.not_after = "310101000000Z";
        return o;
      }(),
      &f.root);
  f.leaf = MakeCert(
      [] {
        CertOptions o = LocalhostOptions("leaf.example");
        o.serial = 3;
        o.not_after = "350101000000Z";
        return o;
      }(),
      &f.intermediate);
  f.early = MakeCert([] {
    CertOptions o = CaOptions("Early Trust");
    o.not_after = "290601000000Z";
    return o;
  }());
  temp.Write("leaf.pem", f.leaf.pem);
  temp.Write("leaf.key", f.leaf.key_pem);
  temp.Write("chain.pem", f.intermediate.pem + f.root.pem);
  temp.Write("early.pem", f.early.pem);

  // openssl takes a literal password behind the prefix "pass:", while keytool gets the bare
  // password as its argument.
  const std::string pass = std::string("pass:") + kKeystorePassword;
  const std::vector<std::vector<std::string>> steps{
      Pkcs12Export("current.p12", {"-name", "Server Key", "-passout", pass}),
      Pkcs12Export("legacy.p12", {"-legacy", "-name", "Server Key", "-passout", pass}),
      Pkcs12Export("empty.p12", {"-passout", "pass:"}),
      // -nomac after -iter, which sets the check's count too; without a check openssl leaves the
      // certificates in the clear unless told otherwise.
      Pkcs12Export("nomac.p12",
                   {"-iter", "65536", "-nomac", "-certpbe", "AES-256-CBC", "-name", "Server Key", "-passout", pass}),
      Keytool({"-importkeystore", "-srckeystore", "current.p12", "-srcstoretype", "PKCS12", "-srcstorepass",
               kKeystorePassword, "-destkeystore", "store.jks", "-deststoretype", "JKS", "-deststorepass",
               kKeystorePassword}),
      Keytool({"-importcert", "-alias", "Early", "-file", "early.pem", "-keystore", "store.jks", "-storetype", "JKS",
               "-storepass", kKeystorePassword}),
      Keytool({"-importkeystore", "-srckeystore", "store.jks", "-srcstoretype", "JKS", "-srcstorepass",
               kKeystorePassword, "-destkeystore", "store.jceks", "-deststoretype", "JCEKS", "-deststorepass",
               kKeystorePassword}),
      Keytool({"-genseckey", "-alias", "Secret", "-keyalg", "AES", "-keysize", "128", "-keystore", "store.jceks",
               "-storetype", "JCEKS", "-storepass", kKeystorePassword, "-keypass", kKeystorePassword}),
      Keytool({"-importkeystore", "-srckeystore", "store.jceks", "-srcstoretype", "JCEKS", "-srcstorepass",
               kKeystorePassword, "-destkeystore", "java.p12",
               "-deststoretype", "PKCS12", "-deststorepass", kKeystorePassword}),
  };
  // Every step runs in the temporary directory, where its relative file names resolve.
  for (const std::vector<std::string>& step : steps) {
    const RunResult r = RunProgram(step, {.cwd = temp.path()});
    if (r.exit_status != 0) {
      // The command's name is at index 1 for openssl ("pkcs12") and at index 5 for keytool, which
      // gives for example "/usr/bin/keytool -importcert failed: ".
      f.error = step[0] + " " + step[step[0] == kOpensslProgram ? 1 : kKeytool.size()] + " failed: " + r.err + r.out;
      // Later steps read what earlier ones wrote, so going on would only bury the first error
      // under others.
      break;
    }
  }
  return f;
}

}  // namespace

const KeystoreFixtures& Keystores() {
  // Static like the fixtures, which keep only its path: the files have to outlast the first call.
  // Declared first, it is also destroyed last.
  static const TempDir temp;
  static const KeystoreFixtures fixtures = Make(temp);
  return fixtures;
}

}  // namespace testing_support
