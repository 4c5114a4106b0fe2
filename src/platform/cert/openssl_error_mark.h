// Leaves the thread's OpenSSL error queue as it was found, whatever a decoder pushed onto it: a
// parser that fails returns its own error value, and the queue must not carry the failure over
// to the next, unrelated OpenSSL call of the thread.
#pragma once

#include <openssl/err.h>

namespace platform {

class OpenSslErrorMark {
 public:
  OpenSslErrorMark() { ERR_set_mark(); }
  ~OpenSslErrorMark() { ERR_pop_to_mark(); }
  OpenSslErrorMark(const OpenSslErrorMark&) = delete;
  OpenSslErrorMark& operator=(const OpenSslErrorMark&) = delete;
};

}  // namespace platform
