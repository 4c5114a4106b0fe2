// An OpenSSH certificate authority made at test time by ssh-keygen: keys of every type it makes,
// and the "*-cert.pub" files of `ssh-keygen -s`.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {

struct SshKeyType {
  std::string type;  // as `ssh-keygen -t` takes it: "rsa", "dsa", "ecdsa", "ed25519"
  int bits = 0;      // for "ecdsa": 256, 384 or 521; 0: ssh-keygen's default
};

class SshCa {
 public:
  SshCa();  // an Ed25519 authority key

  // A fresh key pair of `key`; the public key's line, "<type> <base64> <comment>".
  std::string PublicKey(const SshKeyType& key = {"ed25519"});
  // The certificate of a fresh key of `key`, signed as `ssh-keygen -s ca -I <key_id> <args>`
  // signs it ("-h", "-n", "host.example", "-V", "always:forever", ...): the "-cert.pub" file.
  std::string Certificate(const std::string& key_id, const std::vector<std::string>& args,
                          const SshKeyType& key = {"ed25519"});

 private:
  std::string NewKey(const SshKeyType& key);  // the path of the private key

  TempDir dir_;
  int keys_ = 0;
};

}  // namespace testing_support
