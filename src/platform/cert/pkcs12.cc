#include "platform/cert/pkcs12.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

#include "platform/cert/certificate_chains.h"
#include "platform/cert/der.h"
#include "platform/cert/legacy_library_context.h"
#include "platform/cert/openssl_ptr.h"

namespace platform {
namespace {

constexpr std::string_view kWrongPassword = "keystore: wrong password or damaged file (integrity check failed)";
constexpr std::string_view kDoesNotDecrypt =
    "keystore: wrong password or damaged file (encrypted certificates do not decrypt)";

// Java writes 10,000 iterations, OpenSSL 2,048 and Windows 2,000, each used once for the check and
// once for the certificates; 2,000,000 in all take about a second.
constexpr int64_t kMaxIterations = 2'000'000;
// Bags inside bags (safeContents) are followed this deep.
constexpr int kMaxBagDepth = 8;

void FreeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
using SafesPtr = OpenSslPtr<STACK_OF(PKCS7), FreeSafes>;
using BagsPtr = OpenSslPtr<STACK_OF(PKCS12_SAFEBAG), FreeBags>;

// Leaves the thread's OpenSSL error queue as it was found, whatever decoding pushed onto it.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

std::unexpected<Error> MalformedPkcs12(std::string_view what) {
  return Fail("keystore: malformed PKCS#12 file (" + std::string(what) + ")");
}
std::unexpected<Error> Unsupported(std::string_view what) {
  return Fail("keystore: unsupported PKCS#12 file (" + std::string(what) + ")");
}

std::string AlgorithmName(const ASN1_OBJECT* object) {
  char name[128];
  OBJ_obj2txt(name, sizeof name, object, 0);
  return name;
}

// A password as OpenSSL takes it: absent (no bytes at all) or text (possibly empty).
struct Password {
  const char* text;
  int size;
};

// The iterations that key derivations may still spend.
class IterationBudget {
 public:
  Status Spend(const ASN1_INTEGER* count) {
    int64_t n = 1;  // an absent count means one
    if (count != nullptr && (ASN1_INTEGER_get_int64(&n, count) != 1 || n < 1)) {
      return MalformedPkcs12("an iteration count that is not positive");
    }
    if (n > kMaxIterations - spent_) {
      return Unsupported("key derivation asks for more than " + std::to_string(kMaxIterations) +
                         " iterations in all");
    }
    spent_ += n;
    return {};
  }

 private:
  int64_t spent_ = 0;
};

// Charges the iterations that decrypting with `algorithm` takes: PBES2 with PBKDF2, or one of the
// PKCS#5 v1 and PKCS#12 password-based schemes. Any other scheme (scrypt's cost is not bounded by
// a count) is refused.
Status ChargeDecryption(const X509_ALGOR* algorithm, IterationBudget& budget) {
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  if (nid == NID_pbes2) {
    const OpenSslPtr<PBE2PARAM, PBE2PARAM_free> pbe2(
        static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
    if (!pbe2 || pbe2->keyfunc == nullptr) return MalformedPkcs12("encryption parameters do not decode");
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2) {
      return Unsupported("certificates encrypted with key derivation " + AlgorithmName(pbe2->keyfunc->algorithm));
    }
    const OpenSslPtr<PBKDF2PARAM, PBKDF2PARAM_free> kdf(static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
    if (!kdf) return MalformedPkcs12("encryption parameters do not decode");
    return budget.Spend(kdf->iter);
  }
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1) {
    const OpenSslPtr<PBEPARAM, PBEPARAM_free> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
    if (!pbe) return MalformedPkcs12("encryption parameters do not decode");
    return budget.Spend(pbe->iter);
  }
  return Unsupported("certificates encrypted with " + AlgorithmName(algorithm->algorithm));
}

// Whether the content starts with an element whose declared length runs past its end: a file cut
// short, told apart from one that is not PKCS#12 at all.
bool IsCutShort(std::string_view content) {
  if (content.size() < 2) return true;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(content[i]); };
  uint64_t length = byte(1);
  size_t header = 2;
  if (length & 0x80) {
    const size_t digits = length & 0x7F;
    if (digits == 0 || digits > 8) return false;  // indefinite, or no length at all
    if (content.size() < 2 + digits) return true;
    length = 0;
    for (size_t i = 0; i < digits; ++i) length = length << 8 | byte(2 + i);
    header += digits;
  }
  return length > content.size() - header;
}

// The certificate's bytes as the bag holds them, for the strict parser: OpenSSL gives the bag's
// certificate only decoded, and its encoding again only after re-encoding it. The bag is
// SEQUENCE { id, [0] { CertBag SEQUENCE { id, [0] { OCTET STRING } } }, attributes }.
std::optional<std::string> CertificateOf(const PKCS12_SAFEBAG* bag) {
  unsigned char* encoded = nullptr;
  const int size = i2d_PKCS12_SAFEBAG(bag, &encoded);
  const OpenSslMemory<> owned(encoded);
  if (size <= 0) return std::nullopt;
  std::string_view rest(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
  // Into the SafeBag, past its id into [0], into the CertBag, past its id into [0]: the OCTET STRING.
  std::optional<der::Element> element;
  for (const int skip : {0, 1, 0, 1, 0}) {
    der::Reader reader(rest);
    element = reader.Next();
    for (int i = 0; i < skip && element; ++i) element = reader.Next();
    if (!element) return std::nullopt;
    rest = element->content;
  }
  constexpr uint32_t kOctetString = 4;
  if (!element->IsUniversal(kOctetString) || element->constructed) return std::nullopt;
  return std::string(rest);
}

class Pkcs12Reader {
 public:
  Result<std::vector<KeystoreEntry>> Read(std::string_view content, const std::optional<std::string>& password) {
    const auto* begin = reinterpret_cast<const unsigned char*>(content.data());
    const unsigned char* next = begin;
    const OpenSslPtr<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &next, static_cast<long>(content.size())));
    if (!p12) {
      if (IsCutShort(content)) return Fail("keystore: truncated PKCS#12 file");
      return MalformedPkcs12("its structure does not decode");
    }
    if (next != begin + content.size()) return MalformedPkcs12("data after its end");

    auto chosen = CheckIntegrity(p12.get(), password);
    if (!chosen) return std::unexpected(chosen.error());

    const SafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes) return MalformedPkcs12("its contents do not decode");
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
      if (auto read = ReadSafe(sk_PKCS7_value(safes.get(), i), *chosen); !read) return std::unexpected(read.error());
    }
    return ChainEntries(bags_);
  }

 private:
  // The passwords to try: the one given, or, when none or an empty one is, both forms of empty.
  static std::vector<Password> Candidates(const std::optional<std::string>& password) {
    if (password && !password->empty()) return {{password->data(), static_cast<int>(password->size())}};
    return {{"", 0}, {nullptr, 0}};
  }

  // The passwords that may open the encrypted bags: the one that passed the integrity check, or
  // every candidate when the file has no check.
  Result<std::vector<Password>> CheckIntegrity(PKCS12* p12, const std::optional<std::string>& password) {
    if (password && password->size() > INT32_MAX) return Fail(std::string(kWrongPassword));
    std::vector<Password> candidates = Candidates(password);
    if (!PKCS12_mac_present(p12)) return candidates;
    const ASN1_OCTET_STRING* mac = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(&mac, &algorithm, &salt, &iterations, p12);
    const ASN1_OBJECT* digest = nullptr;
    X509_ALGOR_get0(&digest, nullptr, nullptr, algorithm);
    if (EVP_get_digestbyobj(digest) == nullptr) {
      return Unsupported("integrity check with " + AlgorithmName(digest));
    }
    for (const Password& candidate : candidates) {
      if (auto spent = budget_.Spend(iterations); !spent) return std::unexpected(spent.error());
      if (PKCS12_verify_mac(p12, candidate.text, candidate.size) == 1) return std::vector<Password>{candidate};
    }
    return Fail(std::string(kWrongPassword));
  }

  Status ReadSafe(PKCS7* safe, const std::vector<Password>& passwords) {
    const int type = OBJ_obj2nid(safe->type);
    if (type == NID_pkcs7_data) {
      const BagsPtr bags(PKCS12_unpack_p7data(safe));
      if (!bags) return MalformedPkcs12("a bag list does not decode");
      return ReadBags(bags.get(), 0);
    }
    if (type != NID_pkcs7_encrypted) return Unsupported("contents of type " + AlgorithmName(safe->type));
    if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
        safe->d.encrypted->enc_data->algorithm == nullptr || safe->d.encrypted->enc_data->enc_data == nullptr) {
      return MalformedPkcs12("encrypted contents without their data");
    }
    const PKCS7_ENC_CONTENT* encrypted = safe->d.encrypted->enc_data;
    for (const Password& password : passwords) {
      if (auto charged = ChargeDecryption(encrypted->algorithm, budget_); !charged) return charged;
      const BagsPtr bags(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
          encrypted->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password.text, password.size,
          encrypted->enc_data, 1, LegacyLibraryContext(), nullptr)));
      if (bags) return ReadBags(bags.get(), 0);
    }
    return Fail(std::string(kDoesNotDecrypt));
  }

  Status ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
      const int type = PKCS12_SAFEBAG_get_nid(bag);
      if (type == NID_safeContentsBag) {
        if (depth == kMaxBagDepth) return MalformedPkcs12("bags nested deeper than 8 levels");
        if (auto read = ReadBags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1); !read) return read;
      } else if (type == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
        if (auto added = AddCertificate(bag); !added) return added;
      }
    }
    return {};
  }

  Status AddCertificate(PKCS12_SAFEBAG* bag) {
    if (bags_.size() == kMaxKeystoreEntries) {
      return Unsupported("more than " + std::to_string(kMaxKeystoreEntries) + " certificates");
    }
    CertificateBag out;
    std::optional<std::string> der = CertificateOf(bag);
    if (!der) return MalformedPkcs12("a certificate bag without its certificate");
    out.der = std::move(*der);
    if (const OpenSslMemory<char> name(PKCS12_get_friendlyname(bag)); name) out.friendly_name = name.get();
    out.has_key_id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) != nullptr;
    bags_.push_back(std::move(out));
    return {};
  }

  ErrorQueueMark mark_;
  IterationBudget budget_;
  std::vector<CertificateBag> bags_;
};

}  // namespace

Result<std::vector<KeystoreEntry>> ReadPkcs12(std::string_view content, const std::optional<std::string>& password) {
  return Pkcs12Reader().Read(content, password);
}

}  // namespace platform
