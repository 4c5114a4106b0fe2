// Whole runs over openpgp lines: every key ring of this machine against gpg's own reading of it,
// and key rings behind https and git+ssh locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "testing/gpg_home.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"

namespace {

using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  std::stringstream in(record);
  for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
  fields.resize(std::max<size_t>(fields.size(), 12));
  return fields;
}

// What gpg says of one key, and what the line should then give: the date by the rule (the
// primary key's expiry, or the latest expiry among the keys that sign and are not revoked when
// that comes first), or the revocation.
struct GpgKey {
  std::string fingerprint;
  std::string key_id;
  std::string user_id;
  bool revoked = false;
  std::optional<int64_t> primary_expires;
  bool any_signer = false;
  bool unbounded_signer = false;
  std::optional<int64_t> latest_signer;

  void AddSigner(bool signs, bool revoked_key, const std::string& expires) {
    if (!signs || revoked_key) return;
    any_signer = true;
    if (expires.empty()) {
      unbounded_signer = true;
    } else {
      latest_signer = std::max<int64_t>(latest_signer.value_or(0), std::stoll(expires));
    }
  }
  std::optional<int64_t> Date() const {
    if (!any_signer) return primary_expires;
    const std::optional<int64_t> signing = unbounded_signer ? std::nullopt : latest_signer;
    if (!primary_expires) return signing;
    if (!signing) return primary_expires;
    return std::min(*primary_expires, *signing);
  }
  std::string DateText() const {
    const std::optional<int64_t> date = Date();
    return date ? platform::FormatDate(platform::Instant{*date, 0, 0}) : "0001-01-01";
  }
};

// gpg --show-keys --with-colons: pub and sub records (field 2 validity, 7 expiry, 12
// capabilities), fpr after pub, the first uid that is not revoked.
std::vector<GpgKey> GpgReading(testing_support::GpgHome& gpg, const std::string& ring) {
  std::vector<GpgKey> keys;
  std::stringstream listing(gpg.Run({"--show-keys", "--with-colons", ring}));
  bool primary_fingerprint = false;  // the next fpr record is the primary key's (rvk records may come between)
  for (std::string line; std::getline(listing, line);) {
    const std::vector<std::string> f = Fields(line);
    const bool signs = f[11].find('s') != std::string::npos;
    if (f[0] == "pub") {
      keys.emplace_back();
      keys.back().key_id = f[4];
      keys.back().revoked = f[1] == "r";
      if (!f[6].empty()) keys.back().primary_expires = std::stoll(f[6]);
      keys.back().AddSigner(signs, false, f[6]);
      primary_fingerprint = true;
    } else if (f[0] == "fpr" && primary_fingerprint) {
      keys.back().fingerprint = f[9];
      primary_fingerprint = false;
    } else if (f[0] == "uid" && keys.back().user_id.empty() && f[1] != "r") {
      keys.back().user_id = f[9];
    } else if (f[0] == "sub") {
      keys.back().AddSigner(signs, f[1] == "r", f[6]);
    }
  }
  return keys;
}

// The report line (or error log line) of each list line number.
std::map<int, std::string> LinesByNumber(const std::string& out, const std::string& prefix) {
  std::map<int, std::string> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix)) continue;
    lines[std::stoi(line.substr(prefix.size()))] = line;
  }
  return lines;
}

// Each key through key=<fingerprint>, and each ring without key=.
TEST(OpenPgpLines, EveryKeyOfThisMachineAsGpgReadsIt) {
  std::vector<std::string> rings;
  for (const char* dir : {"/usr/share/keyrings", "/etc/apt/trusted.gpg.d"}) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && (std::string(dir) != "/usr/share/keyrings" || path.ends_with(".gpg"))) {
        rings.push_back(path);
      }
    }
  }
  std::sort(rings.begin(), rings.end());
  if (rings.empty()) GTEST_SKIP() << "no key rings on this machine";

  testing_support::GpgHome gpg;
  testing_support::TempDir dir;
  std::string list;
  std::vector<GpgKey> expected;  // by line number - 1
  for (const std::string& ring : rings) {
    const std::vector<GpgKey> keys = GpgReading(gpg, ring);
    for (const GpgKey& key : keys) {
      list += "openpgp " + ring + " key=" + key.fingerprint + "\n";
      expected.push_back(key);
    }
    // Without key=: the key that is not revoked and whose date comes first (no date: last).
    const GpgKey* soonest = nullptr;
    for (const GpgKey& key : keys) {
      if (key.revoked) continue;
      if (soonest == nullptr || (key.Date() && (!soonest->Date() || *key.Date() < *soonest->Date()))) soonest = &key;
    }
    if (soonest != nullptr) {
      list += "openpgp " + ring + "\n";
      expected.push_back(*soonest);
    }
  }
  ASSERT_FALSE(expected.empty());
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::map<int, std::string> reported = LinesByNumber(r.out, "list.txt:");
  const std::map<int, std::string> failed = LinesByNumber(StripLogTimes(r.err), "ERROR: [line ");
  for (size_t i = 0; i < expected.size(); ++i) {
    const GpgKey& key = expected[i];
    const int n = static_cast<int>(i) + 1;
    if (key.revoked) {
      ASSERT_TRUE(failed.contains(n)) << key.fingerprint;
      EXPECT_NE(failed.at(n).find(": openpgp: key 0x" + key.key_id + " was revoked on "), std::string::npos) << failed.at(n);
      continue;
    }
    ASSERT_TRUE(reported.contains(n)) << key.fingerprint << "\n" << r.err;
    EXPECT_NE(reported.at(n).find(" " + key.DateText() + " " + key.user_id + " (" + key.key_id + "), "), std::string::npos)
        << reported.at(n) << "\nwant " << key.DateText() << " for " << key.fingerprint;
  }
}

// A key ring served over https and one in a git repository reached over ssh (a stand-in for
// ssh runs git's command locally), each as the certificate locations are read.
TEST(OpenPgpLines, KeyRingsBehindHttpsAndGitSsh) {
  testing_support::GpgHome gpg;
  gpg.SetTime("20260101T000000");
  const std::string key = gpg.GenerateKey("Vendor <release@vendor.example>", "ed25519", "sign", "seconds=8640000");
  const std::string armored = gpg.Export({key}, true);

  testing_support::TempDir dir;
  testing_support::TestCa ca;
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  testing_support::HttpTestServer server({ca.Issue({}), false}, [&](const testing_support::ReceivedRequest&) {
    testing_support::Reply reply;
    reply.body = armored;
    return reply;
  });
  dir.Write("work/keys/vendor.asc", armored);
  dir.WriteScript("bin/fake-ssh", "for a; do last=$a; done\nexec sh -c \"$last\"");
  const auto made = testing_support::RunProgram(
      {"/bin/sh", "-c",
       "set -e; cd \"$1\"; git init -q -b main work; cd work; git add -A;"
       "git -c user.name=t -c user.email=t@localhost commit -qm keys; cd ..; git clone -q --bare work repo.git",
       "sh", dir.path()},
      {.env = {"HOME=" + dir.path(), "GIT_CONFIG_NOSYSTEM=1"}});
  ASSERT_EQ(made.exit_status, 0) << made.err;

  dir.Write("list.txt", "openpgp " + server.Url("/vendor.asc", "localhost") + "\n" +
                            "openpgp git+ssh://git@example.test" + dir.path() + "/repo.git#keys/vendor.asc key=" +
                            key.substr(24) + "\n");
  const auto r = RunLapsewatch({"-input", "list.txt"},
                               {.cwd = dir.path(),
                                .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR=" + dir.path() + "/none",
                                        "HOME=" + dir.path(), "GIT_CONFIG_NOSYSTEM=1",
                                        "GIT_SSH_COMMAND=" + dir.path() + "/bin/fake-ssh", "GIT_SSH_VARIANT=ssh"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err), "");
  const std::string name = " 2026-04-11 Vendor <release@vendor.example> (" + key.substr(24) + "), ";
  const std::map<int, std::string> reported = LinesByNumber(r.out, "list.txt:");
  ASSERT_EQ(reported.size(), 2u) << r.out;
  EXPECT_NE(reported.at(1).find(name), std::string::npos) << reported.at(1);
  EXPECT_NE(reported.at(2).find(name), std::string::npos) << reported.at(2);
}

}  // namespace
