/*
 * Drives ssh-keygen to make an authority key and then fresh user keys and certificates, all kept
 * in one temporary directory. The constructor writes the authority's key pair, which later
 * signings read back by path. Key files are numbered by a counter shared between PublicKey and
 * Certificate.
 */
#include "testing/ssh_ca.h"

#include <cstdio>
#include <cstdlib>

#include "platform/system/file.h"
#include "testing/run_binary.h"

namespace testing_support {
namespace {

// Runs ssh-keygen; a failure aborts with its output: a broken fixture must not pass for a parser
// fault.
void SshKeygen(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/ssh-keygen");
  const RunResult r = RunProgram(args);
  if (r.exit_status != 0) {
    std::fprintf(stderr, "ssh-keygen failed:\n%s\n", r.err.c_str());
    std::abort();
  }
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

SshCa::SshCa() { SshKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "test CA", "-f", dir_.path() + "/ca"}); }

std::string SshCa::NewKey(const SshKeyType& key) {
  // The counter rises before use, so the files are key1, key2 and so on; a repeated name would
  // make ssh-keygen ask whether to overwrite.
  const std::string path = dir_.path() + "/key" + std::to_string(++keys_);
  std::vector<std::string> args = {"-q", "-t", key.type, "-N", "", "-C", "key" + std::to_string(keys_), "-f", path};
  if (key.bits != 0) args.insert(args.end(), {"-b", std::to_string(key.bits)});
  SshKeygen(args);
  return path;
}

std::string SshCa::PublicKey(const SshKeyType& key) { return ReadWhole(NewKey(key) + ".pub"); }

std::string SshCa::Certificate(const std::string& key_id, const std::vector<std::string>& args,
                               const SshKeyType& key) {
  const std::string path = NewKey(key);
  std::vector<std::string> all = {"-q", "-s", dir_.path() + "/ca", "-I", key_id};
  all.insert(all.end(), args.begin(), args.end());
  // The caller's options go before the public key, since ssh-keygen takes the files to sign as
  // trailing operands. Signing key1.pub writes key1-cert.pub beside it.
  all.push_back(path + ".pub");
  SshKeygen(all);
  return ReadWhole(path + "-cert.pub");
}

}  // namespace testing_support
