// The decoders of RDAP replies: the IANA bootstrap registry and a registry's domain object. The
// first input byte sets the piece size (low four bits) and the decoder (bit 4). Beyond the reader
// checks of json_reply_checks.h, for a body that is one plain JSON object, an oracle written here
// from the formats (RFC 9224, RFC 9083) says whether the body decodes and to what: the base URL
// of every domain the registry lists, or the domain's earliest expiration date.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json_reply_checks.h"
#include "platform/base/rfc3339.h"
#include "resource/rdap_bootstrap.h"
#include "resource/rdap_reply.h"

namespace {

using nlohmann::json;

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The registry's domains with the base URL each is answered by ("" when its service has no https
// URL), or nullopt when the body is no registry.
std::optional<std::map<std::string, std::string>> ExpectedRegistry(const json& top) {
  const auto services = top.find("services");
  if (services == top.end() || !services->is_array()) return std::nullopt;
  std::map<std::string, std::string> out;
  size_t domains = 0;
  for (const json& service : *services) {
    if (!service.is_array() || service.size() < 2 || !service[0].is_array() || !service[1].is_array()) {
      return std::nullopt;
    }
    std::string url;
    for (const json& u : service[1]) {
      if (!u.is_string()) return std::nullopt;
      const std::string text = u.get<std::string>();
      if (url.empty() && AsciiLower(text.substr(0, 8)) == "https://") url = text;
    }
    for (const json& d : service[0]) {
      if (!d.is_string()) return std::nullopt;
      const std::string domain = d.get<std::string>();
      if (domain.empty() || domain.size() > 253) continue;
      if (++domains > resource::kRdapBootstrapMaxDomains) return std::nullopt;
      if (!url.empty() && !url.ends_with('/')) url += '/';
      out.emplace(AsciiLower(domain), url);
    }
  }
  return out;
}

void CheckBootstrap(std::string_view body, size_t piece) {
  const auto same = [](const resource::RdapBootstrap& a, const resource::RdapBootstrap& b) {
    return a.domains() == b.domains();
  };
  const auto decoded = fuzz::CheckReaders(body, piece, resource::DecodeRdapBootstrap, same);
  const std::optional<json> top = fuzz::WholeObject(body);
  if (!top) return;
  const auto expected = ExpectedRegistry(*top);
  fuzz::Check(decoded.has_value() == expected.has_value(), "a body decodes exactly when it has the registry's form",
              decoded ? "" : decoded.error().message);
  if (!expected) return;
  fuzz::Check(decoded->domains() == expected->size(), "every domain of the registry is kept once");
  for (const auto& [domain, url] : *expected) {
    const auto got = decoded->BaseUrlFor(domain);
    if (url.empty()) {
      fuzz::Check(!got && got.error().message.starts_with("no https RDAP service for ."),
                  "a service without https is refused", domain);
    } else {
      fuzz::Check(got && *got == url, "a listed domain gets its service's first https URL", domain);
    }
  }
}

// The earliest expiration date, nullopt for none; the outer nullopt: the body is no domain object.
std::optional<std::optional<platform::Instant>> ExpectedDomain(const json& top) {
  const auto class_name = top.find("objectClassName");
  if (class_name != top.end() && !class_name->is_string()) return std::nullopt;
  std::optional<platform::Instant> expiration;
  if (const auto events = top.find("events"); events != top.end()) {
    if (!events->is_array()) return std::nullopt;
    for (const json& event : *events) {
      if (!event.is_object()) return std::nullopt;
      const auto action = event.find("eventAction");
      const auto date = event.find("eventDate");
      if ((action != event.end() && !action->is_string()) || (date != event.end() && !date->is_string())) {
        return std::nullopt;
      }
      if (action == event.end() || action->get<std::string>() != "expiration") continue;
      if (date == event.end()) return std::nullopt;
      const auto when = platform::ParseRfc3339(date->get<std::string>());
      if (!when) return std::nullopt;
      if (!expiration || *when < *expiration) expiration = *when;
    }
  }
  if (class_name == top.end() || class_name->get<std::string>() != "domain") return std::nullopt;
  return expiration;
}

void CheckDomain(std::string_view body, size_t piece) {
  const auto same = [](const resource::RdapDomain& a, const resource::RdapDomain& b) {
    return a.expiration.has_value() == b.expiration.has_value() &&
           (!a.expiration || (*a.expiration == *b.expiration && a.expiration->offset_seconds == b.expiration->offset_seconds));
  };
  // The one error that quotes the reply: a date of at most 64 bytes, each escaped in at most 6.
  const auto decoded = fuzz::CheckReaders(body, piece, resource::DecodeRdapDomain, same, 500);
  const std::optional<json> top = fuzz::WholeObject(body);
  if (!top) return;
  const auto expected = ExpectedDomain(*top);
  fuzz::Check(decoded.has_value() == expected.has_value(), "a body decodes exactly when it is a domain object",
              decoded ? "" : decoded.error().message);
  if (expected) fuzz::Check(same(*decoded, resource::RdapDomain{*expected}), "the earliest expiration date is read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x10) {
    CheckBootstrap(body, piece);
  } else {
    CheckDomain(body, piece);
  }
  return 0;
}
