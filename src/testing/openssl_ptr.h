// Owning pointers to OpenSSL objects for test support: OpenSslPtr<X509, X509_free> frees its
// certificate with X509_free when it goes away.
#pragma once

#include <memory>

namespace testing_support {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <typename T, auto Free>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

}  // namespace testing_support
