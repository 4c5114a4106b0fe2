// OpenSSL's s_client, the reference client: connects to a test server on 127.0.0.1, speaks the
// protocol's STARTTLS opening where one is named, makes the handshake with "localhost" as the
// server name and verifies the chain against a CA file and the name "localhost".
#pragma once

#include <string>

#include "platform/base/error.h"

namespace testing_support {

struct ReferenceHandshake {
  int verify_code = -1;   // OpenSSL's verify result: 0 verified, 10 expired, 9 not yet valid...
  std::string verify_text;  // its words, "ok" or "certificate has expired"
  std::string leaf_pem;   // the server's certificate, as s_client printed it
  std::string output;     // all s_client wrote, for failure messages
};

// Runs `openssl s_client` against `port` with `starttls` ("smtp", "imap", ... as s_client names
// them; empty: TLS from the first byte), trusting only `ca_file`. With `require_verified`
// (-verify_return_error) a chain or name that does not verify breaks off the handshake. Standard
// input is closed, so it ends after the handshake; it is ended after 20 seconds. Fails when no
// handshake completed.
platform::Result<ReferenceHandshake> ReferenceConnect(int port, const std::string& starttls,
                                                     const std::string& ca_file, bool require_verified);

// `pem` with everything but the base64 of the first certificate taken away, for comparisons.
std::string CertificateBody(const std::string& pem);

}  // namespace testing_support
