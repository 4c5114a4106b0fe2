/*
 * Finds the certificate in a key store that expires first. CheckKeystore parses the line, gets the
 * password, reads the location and opens the store, in that order, and returns at the first step
 * that fails. It then walks the entries, keeping the best certificate so far, and tells apart at
 * the end why none was found.
 */
#include "resource/keystore.h"

#include <array>

#include "platform/base/text.h"
#include "platform/cert/keystore_reader.h"
#include "platform/cert/x509.h"
#include "platform/net/url_encoding.h"
#include "resource/line_options.h"
#include "resource/read.h"

namespace resource {
namespace {

constexpr std::string_view kKind = "keystore";
constexpr std::string_view kAlias = "alias";
constexpr std::array<std::string_view, 3> kKeystoreOptions{kAlias, kPasswordFile, kPasswordEnv};

// Names an entry in errors: its quoted alias, or its position counted from 1, so that index 0
// without an alias reads 1.
std::string EntryName(const platform::KeystoreEntry& entry, size_t index) {
  return entry.alias ? platform::Quote(*entry.alias) : std::to_string(index + 1);
}

}  // namespace

CheckResult CheckKeystore(const platform::Context& ctx, std::string_view argument) {
  auto arguments = ParseLineArguments(kKind, argument, kKeystoreOptions);
  if (!arguments) return CheckResult::Failure(arguments.error());
  // Comes before the read, so a bad password option fails the line without touching the location.
  auto password = PasswordOf(kKind, *arguments);
  if (!password) return CheckResult::Failure(password.error());
  auto content = read(ctx, arguments->location);
  if (!content) return CheckResult::Failure(content.error());
  auto entries = platform::ReadKeystore(*content, *password);
  if (!entries) return CheckResult::Failure(entries.error());

  // An alias may hold blanks, which end an option's word: they are written as %20.
  std::optional<std::string> wanted;
  if (const auto alias = arguments->options.find(std::string(kAlias)); alias != arguments->options.end()) {
    auto decoded = platform::url_encoding::Unescape(alias->second, false);
    if (!decoded) return CheckResult::Failure({"keystore: option \"alias\": " + decoded.error().message});
    wanted = std::move(*decoded);
  }
  // Separates an alias that is missing from one whose entries hold no certificate.
  bool alias_found = false;
  std::optional<CheckResult> first;
  for (size_t i = 0; i < entries->size(); ++i) {
    const platform::KeystoreEntry& entry = (*entries)[i];
    if (wanted) {
      // There is no early exit: several entries may match, and all of them compete. An entry
      // without an alias never matches.
      if (!entry.alias || !platform::EqualSimpleFold(*entry.alias, *wanted)) continue;
      alias_found = true;
    }
    for (const std::string& der : entry.certificates) {
      auto info = platform::ParseCertificate(der);
      // One bad certificate fails the whole check, even if a good one was already chosen. Entries
      // passed over by the alias are not parsed.
      if (!info) return CheckResult::Failure({"keystore: entry " + EntryName(entry, i) + ": " + info.error().message});
      // Keeping the earlier one on equality makes the first in store order win a tie.
      if (first && first->expires <= info->not_after) continue;
      // An empty alias counts as none here, which avoids a name starting with ": ".
      std::string name = entry.alias && !entry.alias->empty() ? *entry.alias + ": " + info->common_name
                                                               : info->common_name;
      first = CheckResult{std::move(name), info->not_after, std::nullopt};
    }
  }
  if (wanted && !alias_found) {
    return CheckResult::Failure({"keystore: alias " + platform::Quote(*wanted) + " not found"});
  }
  if (!first) {
    if (wanted) {
      return CheckResult::Failure({"keystore: alias " + platform::Quote(*wanted) + " holds no certificate"});
    }
    return CheckResult::Failure({"keystore: holds no certificate"});
  }
  return *first;
}

}  // namespace resource
