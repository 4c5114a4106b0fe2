#include "platform/cert/certificate_chains.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <string_view>

#include "platform/cert/der.h"
#include "platform/cert/openssl_ptr.h"

namespace platform {
namespace {

// The issuer and subject names as encoded, for finding an issuer by its name without decoding
// every certificate (a file may hold tens of thousands).
struct Names {
  std::string_view issuer;
  std::string_view subject;
};

std::optional<Names> NamesOf(std::string_view der) {
  der::Reader top(der);
  const std::optional<der::Element> certificate = top.Next();
  if (!certificate) return std::nullopt;
  der::Reader parts(certificate->content);
  const std::optional<der::Element> body = parts.Next();
  if (!body) return std::nullopt;
  der::Reader fields(body->content);
  std::optional<der::Element> field = fields.Next();
  if (field && field->Is(der::TagClass::kContextSpecific, 0)) field = fields.Next();  // the version
  fields.Next();  // after the serial number, the signature algorithm
  const std::optional<der::Element> issuer = fields.Next();
  fields.Next();  // the validity
  const std::optional<der::Element> subject = fields.Next();
  if (!issuer || !subject) return std::nullopt;
  return Names{issuer->encoded, subject->encoded};
}

// Several certificates of one name (a renewed authority) are told apart by OpenSSL's issuer test
// (names, key identifiers, key usage), which needs them decoded: at most this many decodings, and
// this many candidates looked at for one link.
constexpr size_t kMaxDecodings = 1000;
constexpr size_t kMaxCandidates = 8;
// Links made in all the file's chains: a real file makes a few per entry; a hostile one with tens
// of thousands of entries chained to one another stops here rather than taking minutes.
constexpr size_t kMaxLinks = 100'000;

class IssuerFinder {
 public:
  explicit IssuerFinder(const std::vector<CertificateBag>& bags) : bags_(bags), decoded_(bags.size()) {
    for (size_t i = 0; i < bags.size(); ++i) {
      names_.push_back(NamesOf(bags[i].der));
      if (names_[i]) by_subject_[names_[i]->subject].push_back(i);
    }
  }

  // The issuer of bag `subject` among the bags that `in_chain` does not mark, if one is found.
  std::optional<size_t> IssuerOf(size_t subject, const std::vector<bool>& in_chain) {
    if (!names_[subject] || names_[subject]->issuer == names_[subject]->subject) return std::nullopt;
    const auto found = by_subject_.find(names_[subject]->issuer);
    if (found == by_subject_.end()) return std::nullopt;
    std::vector<size_t> candidates;
    for (const size_t i : found->second) {
      if (candidates.size() == kMaxCandidates) break;
      if (!in_chain[i]) candidates.push_back(i);
    }
    if (candidates.size() <= 1) return candidates.empty() ? std::nullopt : std::optional(candidates.front());
    X509* certificate = Decoded(subject);
    for (const size_t i : candidates) {
      X509* issuer = Decoded(i);
      if (certificate && issuer && X509_check_issued(issuer, certificate) == X509_V_OK) return i;
    }
    return candidates.front();
  }

 private:
  X509* Decoded(size_t i) {
    if (!decoded_[i] && decodings_ < kMaxDecodings) {
      ++decodings_;
      const auto* p = reinterpret_cast<const unsigned char*>(bags_[i].der.data());
      decoded_[i].reset(d2i_X509(nullptr, &p, static_cast<long>(bags_[i].der.size())));
    }
    return decoded_[i].get();
  }

  const std::vector<CertificateBag>& bags_;
  std::vector<std::optional<Names>> names_;
  std::map<std::string_view, std::vector<size_t>> by_subject_;
  std::vector<OpenSslPtr<X509, X509_free>> decoded_;
  size_t decodings_ = 0;
};

}  // namespace

std::vector<KeystoreEntry> ChainEntries(const std::vector<CertificateBag>& bags) {
  IssuerFinder finder(bags);
  std::vector<bool> in_a_chain(bags.size(), false);
  std::vector<bool> in_this_chain(bags.size(), false);
  size_t links = 0;
  std::vector<KeystoreEntry> entries;
  for (size_t head = 0; head < bags.size(); ++head) {
    if (!bags[head].friendly_name && !bags[head].has_key_id) continue;
    KeystoreEntry entry{bags[head].friendly_name, {bags[head].der}};
    std::vector<size_t> chain{head};
    in_this_chain[head] = in_a_chain[head] = true;
    while (chain.size() < kMaxChainLength && links < kMaxLinks) {
      const std::optional<size_t> issuer = finder.IssuerOf(chain.back(), in_this_chain);
      if (!issuer) break;
      ++links;
      chain.push_back(*issuer);
      in_this_chain[*issuer] = in_a_chain[*issuer] = true;
      entry.certificates.push_back(bags[*issuer].der);
    }
    for (const size_t i : chain) in_this_chain[i] = false;
    entries.push_back(std::move(entry));
  }
  for (size_t i = 0; i < bags.size(); ++i) {
    if (!in_a_chain[i]) entries.push_back({bags[i].friendly_name, {bags[i].der}});
  }
  return entries;
}

}  // namespace platform
