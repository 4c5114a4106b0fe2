// The one owning pointer for OpenSSL objects: OpenSslPtr<X509, X509_free> frees its certificate
// with X509_free when it goes away, and OpenSslMemory<char> frees a buffer that OpenSSL allocated
// for the caller (an i2d_* encoding, a PEM name) with OPENSSL_free.
#pragma once

#include <openssl/crypto.h>

#include <memory>

namespace platform {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <typename T, auto Free>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

// OPENSSL_free is a macro; this is the function it stands for.
inline void FreeOpenSslMemory(void* p) { OPENSSL_free(p); }

template <typename T = unsigned char>
using OpenSslMemory = OpenSslPtr<T, FreeOpenSslMemory>;

}  // namespace platform
