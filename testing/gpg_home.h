// Test support: OpenPGP keys made by the real gpg at test time, in a GnuPG home of their own.
//
//   testing_support::GpgHome gpg;
//   gpg.SetTime("20260301T000000");
//   const std::string alice = gpg.GenerateKey("Alice <alice@example.org>", "ed25519", "sign", "seconds=86400");
//   const std::string ring = gpg.Export({alice}, /*armor=*/false);
//
// gpg runs in batch mode with an empty passphrase, at the time set last (frozen, so that every
// date it writes is known to the second). A failing gpg throws std::runtime_error with its
// standard error, which fails the test. The home and its gpg-agent end with the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace testing_support {

class GpgHome {
 public:
  GpgHome();
  ~GpgHome();
  GpgHome(const GpgHome&) = delete;
  GpgHome& operator=(const GpgHome&) = delete;

  const std::string& path() const { return dir_.path(); }

  // The time gpg runs at from now on, "YYYYMMDDTHHMMSS" in UTC; and as seconds since 1970.
  void SetTime(const std::string& time);
  static int64_t UnixTime(const std::string& time);

  // Runs gpg with `args` after the batch options; gives its standard output.
  std::string Run(const std::vector<std::string>& args, const std::string& input = "");

  // gpg --quick-gen-key: `algo` such as "ed25519", "rsa2048", "nistp256"; `usage` such as "sign",
  // "cert"; `expire` "never" or "seconds=N"; `options` go before the command (such as
  // "--cert-digest-algo", "SHA1"). Gives the key's fingerprint.
  std::string GenerateKey(const std::string& user_id, const std::string& algo, const std::string& usage,
                          const std::string& expire, const std::vector<std::string>& options = {});
  // gpg --quick-add-key; gives the subkey's fingerprint.
  std::string AddSubkey(const std::string& key, const std::string& algo, const std::string& usage,
                        const std::string& expire);
  // gpg --quick-set-expire, for the primary key or the subkeys named.
  void SetExpire(const std::string& key, const std::string& expire, const std::vector<std::string>& subkeys = {});
  // Revokes the whole key, or its subkey number `subkey` (1 for the first), through --edit-key.
  void Revoke(const std::string& key, int subkey = 0);
  // gpg --export of the keys named, binary or armoured.
  std::string Export(const std::vector<std::string>& keys, bool armor);

 private:
  RunResult Call(const std::vector<std::string>& args, const std::string& input = "");

  TempDir dir_;
  std::string time_;
};

}  // namespace testing_support
