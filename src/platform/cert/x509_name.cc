/*
 * Reads OpenSSL names through a borrowed attribute value, a UTF-8 copy of one, or a printed line.
 */
#include "platform/cert/x509_name.h"

#include <openssl/bio.h>
#include <openssl/objects.h>

#include "platform/cert/openssl_ptr.h"

namespace platform {

const ASN1_STRING* LastNameAttribute(const X509_NAME* name, int nid) {
  const ASN1_STRING* last = nullptr;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    // A later match replaces an earlier one; the pointer belongs to `name`.
    if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) == nid) last = X509_NAME_ENTRY_get_data(entry);
  }
  return last;
}

std::optional<std::string> Utf8Text(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  // Owned before the length check, so that both returns release the buffer.
  const OpenSslMemory<> owned(utf8);
  if (length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
}

std::string OneLineName(const X509_NAME* name) {
  const OpenSslPtr<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
  if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) < 0) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  // The bytes belong to the BIO, which is freed on return, hence the copy.
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace platform
