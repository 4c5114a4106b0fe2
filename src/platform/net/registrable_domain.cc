#include "platform/net/registrable_domain.h"

#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/base/char_class.h"
#include "platform/base/text.h"
#include "platform/net/resolve.h"

namespace platform {
namespace {

constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

// The list is loaded at the first domain name of the process and kept until its end: every domain
// line of every thread reads it, and libpsl's lookups only read it.
const psl_ctx_t* PublicSuffixes() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

struct Idn2Text {
  void operator()(char* text) const { idn2_free(text); }
};

// Why an A-label name is not a host name of letters, digits and hyphens, or empty when it is one.
// libidn2 leaves ASCII labels mostly as they are, so their rules are checked here.
std::string LdhFault(std::string_view name) {
  if (name.size() > kMaxNameLength) return "longer than 253 characters";
  size_t start = 0;
  std::string_view label;
  while (true) {
    const size_t dot = name.find('.', start);
    label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return "an empty label";
    if (label.size() > kMaxLabelLength) return "a label longer than 63 characters";
    if (!std::all_of(label.begin(), label.end(), [](char c) { return ascii::IsAlnum(c) || c == '-'; })) {
      return "letters, digits, hyphens and dots only";
    }
    if (label.front() == '-' || label.back() == '-') return "a label begins or ends with a hyphen";
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (std::all_of(label.begin(), label.end(), ascii::IsDigit)) {
    return "a top-level label of digits only";
  }
  return {};
}

Error NotADomain(std::string_view name, std::string_view reason) {
  return Error{Quote(name) + " is not a domain name: " + std::string(reason), ErrorKind::kBadInput};
}

}  // namespace

Result<RegistrableDomain> RegistrableDomainOf(std::string_view name) {
  if (name.empty()) return Fail("no domain name given", ErrorKind::kBadInput);
  std::string_view text = name;
  if (text.ends_with('.')) text.remove_suffix(1);  // the root's label: "example.com."
  const std::string_view bare = text.size() > 2 && text.front() == '[' && text.back() == ']'
                                    ? text.substr(1, text.size() - 2)
                                    : text;
  if (IsIpAddress(bare)) return Fail(Quote(name) + " is an IP address, not a domain name", ErrorKind::kBadInput);
  if (text.empty()) return std::unexpected(NotADomain(name, "an empty label"));
  // The ASCII of the name is checked before libidn2 sees it: a NUL would cut the text short, and
  // libidn2 passes " ", "_" or "/" through (or drops them, with the STD3 rules) instead of
  // refusing them.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80 && !ascii::IsAlnum(c) && c != '-' && c != '.') {
      return std::unexpected(NotADomain(name, "letters, digits, hyphens and dots only"));
    }
  }
  const std::string input(text);
  char* converted = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&converted),
                                IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, Idn2Text> owned(converted);
  if (rc != IDN2_OK || converted == nullptr) {
    return std::unexpected(NotADomain(name, ascii::LowerFirst(idn2_strerror(rc))));
  }
  const std::string alabels = ascii::Lower(converted);
  if (const std::string fault = LdhFault(alabels); !fault.empty()) return std::unexpected(NotADomain(name, fault));

  const psl_ctx_t* list = PublicSuffixes();
  if (list == nullptr) return Fail("the public suffix list cannot be loaded");
  const char* registrable = psl_registrable_domain(list, alabels.c_str());
  if (registrable == nullptr) {
    return Fail(Quote(name) + " is a public suffix, not a registrable domain", ErrorKind::kBadInput);
  }
  RegistrableDomain out;
  out.domain = registrable;  // a suffix of alabels, within its buffer
  out.top_level = out.domain.substr(out.domain.rfind('.') + 1);
  return out;
}

}  // namespace platform
