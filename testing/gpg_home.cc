/*
 * Drives the gpg program in a private home directory to make, change and export keys. The key
 * operations build an argument list and pass it through Call, which adds the batch options and the
 * frozen time and turns a failure into an exception. Fingerprints are read from the status lines
 * on standard error, exports from standard output.
 */
#include "testing/gpg_home.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/base/instant.h"
#include "testing/run_binary.h"

namespace testing_support {
namespace {

constexpr const char* kGpg = "/usr/bin/gpg";

// The fingerprint in gpg's "[GNUPG:] KEY_CREATED <P|S|B> <fingerprint>" status line.
std::string CreatedFingerprint(const std::string& status) {
  const std::string marker = "[GNUPG:] KEY_CREATED ";
  const size_t at = status.find(marker);
  if (at == std::string::npos) throw std::runtime_error("gpg made no key:\n" + status);
  // The 2 skips the type letter and the space after it: in "P ABCD" the fingerprint starts at A.
  const size_t start = at + marker.size() + 2;
  return status.substr(start, status.find('\n', start) - start);
}

}  // namespace

// gpg warns about a home that other users can enter.
GpgHome::GpgHome() { chmod(dir_.path().c_str(), 0700); }

// gpg leaves its agent running between calls. It is stopped here while the directory still exists,
// since dir_ is removed after this body.
GpgHome::~GpgHome() {
  RunProgram({"/usr/bin/gpgconf", "--homedir", dir_.path(), "--kill", "all"});
}

void GpgHome::SetTime(const std::string& time) { time_ = time; }

int64_t GpgHome::UnixTime(const std::string& time) {
  // For "20260301T000000" the fields start at 0, 4, 6, 9, 11 and 13, stepping over the T at 8; the
  // result is 1772323200.
  const auto field = [&](size_t at, size_t n) { return std::stoi(time.substr(at, n)); };
  const platform::CivilTime civil{field(0, 4), field(4, 2), field(6, 2), field(9, 2), field(11, 2), field(13, 2)};
  return platform::FromCivil(civil, 0, 0).unix_seconds;
}

std::string GpgHome::Run(const std::vector<std::string>& args, const std::string& input) {
  return Call(args, input).out;
}

RunResult GpgHome::Call(const std::vector<std::string>& args, const std::string& input) {
  // Status lines go to standard error, beside the messages: standard output carries exports.
  std::vector<std::string> argv = {kGpg, "--homedir", dir_.path(), "--batch", "--yes", "--no-tty",
                                   "--pinentry-mode", "loopback", "--passphrase", "", "--status-fd", "2"};
  // With no time set gpg uses the real clock. The "!" freezes the given time; without it the clock
  // would run on from there.
  if (!time_.empty()) {
    argv.push_back("--faked-system-time");
    argv.push_back(time_ + "!");
  }
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = RunProgram(argv, {.stdin_data = input, .env = {"LC_ALL=C"}});
  // Status 127 with no message is taken to mean that gpg never started; other failures carry gpg's
  // own words below.
  if (r.exit_status == 127 && r.err.empty()) {
    throw std::runtime_error(std::string(kGpg) + " cannot be run: install the Debian package gnupg");
  }
  if (r.exit_status != 0) {
    std::string command;
    for (const std::string& a : args) command += " " + a;
    throw std::runtime_error("gpg" + command + " failed:\n" + r.err);
  }
  return r;
}

std::string GpgHome::GenerateKey(const std::string& user_id, const std::string& algo, const std::string& usage,
                                 const std::string& expire, const std::vector<std::string>& options) {
  // gpg wants its options before the command, so the caller's go first.
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--quick-gen-key", user_id, algo, usage, expire});
  return CreatedFingerprint(Call(args).err);
}

std::string GpgHome::AddSubkey(const std::string& key, const std::string& algo, const std::string& usage,
                               const std::string& expire) {
  return CreatedFingerprint(Call({"--quick-add-key", key, algo, usage, expire}).err);
}

void GpgHome::SetExpire(const std::string& key, const std::string& expire, const std::vector<std::string>& subkeys) {
  std::vector<std::string> args = {"--quick-set-expire", key, expire};
  args.insert(args.end(), subkeys.begin(), subkeys.end());
  Run(args);
}

void GpgHome::Revoke(const std::string& key, int subkey) {
  // The answers to revkey: sure, reason 0 (none given), an empty description, sure; then save.
  std::string commands = subkey > 0 ? "key " + std::to_string(subkey) + "\n" : "";
  // For subkey 2 the input starts with "key 2", which selects it; with nothing selected, revkey
  // applies to the whole key.
  commands += "revkey\ny\n0\n\ny\nsave\n";
  Run({"--command-fd", "0", "--edit-key", key}, commands);
}

std::string GpgHome::Export(const std::vector<std::string>& keys, bool armor) {
  std::vector<std::string> args = {"--export"};
  // With an empty `keys` gpg exports its whole public keyring.
  if (armor) args.insert(args.begin(), "--armor");
  args.insert(args.end(), keys.begin(), keys.end());
  return Run(args);
}

}  // namespace testing_support
