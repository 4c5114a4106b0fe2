/*
 * Runs the openssl command against a local port and reads the handshake's result out of its
 * printed text. The arguments are built first, then the process runs to its end or its deadline.
 * After that the verify result and the server's certificate are cut out of standard output; if
 * either is missing, the handshake counts as failed. CertificateBody reduces PEM text to its bare
 * base64, so that certificates from different sources can be compared.
 */
#include "testing/reference_client.h"

#include <chrono>
#include <vector>

#include "platform/system/process.h"

namespace testing_support {

platform::Result<ReferenceHandshake> ReferenceConnect(int port, const std::string& starttls,
                                                     const std::string& ca_file, bool require_verified) {
  std::vector<std::string> args = {"s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                                   "-CAfile", ca_file, "-servername", "localhost",
                                   "-verify_hostname", "localhost"};
  if (require_verified) args.push_back("-verify_return_error");
  if (!starttls.empty()) args.insert(args.end(), {"-starttls", starttls});
  // The stream's "to": the XMPP domain the server serves.
  if (starttls == "xmpp") args.insert(args.end(), {"-xmpphost", "localhost"});
  auto end = platform::RunProcessToEnd(
      "openssl", args,
      {.standard_input = "", .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20)});
  if (!end) return std::unexpected(end.error());
  ReferenceHandshake handshake;
  // Joined before the checks below, so that their error messages can show what was printed, even
  // after a timeout.
  handshake.output = end->output.standard_output + end->output.standard_error;
  if (end->timed_out) return platform::Fail("openssl s_client: no end within 20 s:\n" + handshake.output);
  const std::string& out = end->output.standard_output;
  // The verify result of the connection is the last one at the start of a line (session
  // tickets of TLS 1.3 print indented ones of their own).
  const std::string marker = "\nVerify return code: ";
  const size_t at = out.rfind(marker);
  const size_t begin = out.find("-----BEGIN CERTIFICATE-----");
  // When no BEGIN line was found, begin is npos and this search finds nothing either, so one check
  // below covers both.
  const size_t stop = out.find("-----END CERTIFICATE-----", begin);
  if (at == std::string::npos || begin == std::string::npos || stop == std::string::npos) {
    return platform::Fail("openssl s_client: no handshake:\n" + handshake.output);
  }
  const size_t code_end = out.find(' ', at + marker.size());
  // From "Verify return code: 10 (certificate has expired)" the digits up to the space give 10,
  // and the words between the parentheses become verify_text.
  handshake.verify_code = std::stoi(out.substr(at + marker.size(), code_end - at - marker.size()));
  const size_t open = out.find('(', code_end);
  const size_t close = out.find(')', open);
  if (open != std::string::npos && close != std::string::npos) {
    handshake.verify_text = out.substr(open + 1, close - open - 1);
  }
  // stop is where the END line begins, so that line is added back.
  handshake.leaf_pem = out.substr(begin, stop - begin) + "-----END CERTIFICATE-----\n";
  return handshake;
}

std::string CertificateBody(const std::string& pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  const size_t begin = pem.find(kBegin);
  const size_t stop = pem.find("-----END CERTIFICATE-----", begin);
  if (begin == std::string::npos || stop == std::string::npos) return "";
  std::string body;
  // Both line-end characters are dropped, so LF and CRLF forms of one certificate compare equal.
  for (size_t i = begin + kBegin.size(); i < stop; ++i) {
    if (pem[i] != '\n' && pem[i] != '\r') body += pem[i];
  }
  return body;
}

}  // namespace testing_support
