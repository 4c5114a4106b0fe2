// LDAP (RFC 4511) up to StartTLS: the StartTLS extended request and the resultCode of its
// extended response.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/cert/der.h"
#include "platform/net/opening/opening_limits.h"
#include "platform/net/opening/protocols.h"

namespace platform::opening {
namespace {

using namespace std::string_view_literals;

// LDAPMessage { messageID 1, extendedReq [APPLICATION 23] { requestName [0] "1.3.6.1.4.1.1466.20037" } }
constexpr std::string_view kStartTlsRequest =
    "\x30\x1d\x02\x01\x01\x77\x18\x80\x16"
    "1.3.6.1.4.1.1466.20037"sv;
// This is the same ID as the fifth byte of kStartTlsRequest. SpeakLdap matches the response
// against it, so the two must change together.
constexpr int64_t kRequestId = 1;

// The whole identifier byte of a SEQUENCE, constructed bit included, since it is compared before
// any parsing. The constants below are bare tag numbers, which der::Element checks apart from
// class and form.
constexpr uint8_t kSequenceIdentifier = 0x30;
constexpr uint32_t kInteger = 2;
constexpr uint32_t kOctetString = 4;
constexpr uint32_t kEnumerated = 10;
// On the wire the application class (0x40) and the constructed bit (0x20) join the number: 0x78.
constexpr uint32_t kExtendedResponse = 24;  // [APPLICATION 24]
// The most bytes a BER length takes after its first byte; leading zeros are allowed.
constexpr size_t kMaxLengthBytes = 8;

struct ResultName {
  int code;
  std::string_view name;
};
// The result codes of RFC 4511 (section 4.1.9).
constexpr ResultName kResultNames[] = {
    {0, "success"}, {1, "operationsError"}, {2, "protocolError"}, {3, "timeLimitExceeded"},
    {4, "sizeLimitExceeded"}, {5, "compareFalse"}, {6, "compareTrue"}, {7, "authMethodNotSupported"},
    {8, "strongerAuthRequired"}, {10, "referral"}, {11, "adminLimitExceeded"},
    {12, "unavailableCriticalExtension"}, {13, "confidentialityRequired"}, {14, "saslBindInProgress"},
    {16, "noSuchAttribute"}, {17, "undefinedAttributeType"}, {18, "inappropriateMatching"},
    {19, "constraintViolation"}, {20, "attributeOrValueExists"}, {21, "invalidAttributeSyntax"},
    {32, "noSuchObject"}, {33, "aliasProblem"}, {34, "invalidDNSyntax"}, {36, "aliasDereferencingProblem"},
    {48, "inappropriateAuthentication"}, {49, "invalidCredentials"}, {50, "insufficientAccessRights"},
    {51, "busy"}, {52, "unavailable"}, {53, "unwillingToPerform"}, {54, "loopDetect"},
    {64, "namingViolation"}, {65, "objectClassViolation"}, {66, "notAllowedOnNonLeaf"},
    {67, "notAllowedOnRDN"}, {68, "entryAlreadyExists"}, {69, "objectClassModsProhibited"},
    {71, "affectsMultipleDSAs"}, {80, "other"},
};

// A non-negative INTEGER or ENUMERATED of at most four content bytes.
std::optional<int64_t> NonNegative(std::string_view content) {
  // A set top bit in the first byte means a negative number in two's complement, so a lone 0xff is
  // refused. Four bytes with that bit clear reach at most 0x7fffffff.
  if (content.empty() || content.size() > 4 || (static_cast<uint8_t>(content[0]) & 0x80) != 0) return std::nullopt;
  int64_t value = 0;
  // Most significant byte first: 01 02 gives 258. The cast keeps bytes from 0x80 up from being
  // sign-extended where char is signed.
  for (const char c : content) value = value << 8 | static_cast<uint8_t>(c);
  return value;
}

// Both numbers have passed NonNegative. The diagnostic is an owned copy because the message body
// it comes from ends with ReadExtendedResponse.
struct ExtendedResponse {
  int64_t message_id;
  int64_t result_code;
  std::string diagnostic;

  // "protocolError (2): "unsupported extended operation"".
  std::string Describe() const {
    // This stays for a code without a name in the table: 99 gives "result code 99".
    std::string text = "result code " + std::to_string(result_code);
    for (const ResultName& r : kResultNames) {
      if (r.code == result_code) text = std::string(r.name) + " (" + std::to_string(result_code) + ")";
    }
    // The diagnostic is the server's own text, so it goes through Quote. An empty one adds no
    // colon: "unavailable (52)".
    if (!diagnostic.empty()) text += ": " + Quote(diagnostic);
    return text;
  }
};

// Reads one LDAPMessage that holds an ExtendedResponse: its framing from the stream, exactly
// as long as its length says, then its fields.
Result<ExtendedResponse> ReadExtendedResponse(OpeningStream& stream) {
  // The identifier and the first length byte, which every message has. How many bytes follow is
  // known only from the second.
  Result<std::string> head = stream.ReadExact(2);
  if (!head) return std::unexpected(head.error());
  const auto identifier = static_cast<uint8_t>((*head)[0]);
  const auto first_length = static_cast<uint8_t>((*head)[1]);
  // 0x80 announces the indefinite form, which gives no byte count to read by; LDAP forbids it.
  if (identifier != kSequenceIdentifier || first_length == 0x80) {
    return std::unexpected(stream.Breach("not an LDAP message"));
  }
  // Below 0x80 the byte is the length itself: 0x0c means 12 bytes.
  size_t length = first_length;
  if (first_length > 0x80) {
    // In the long form the low seven bits count the length bytes that follow: 0x84 means four.
    const size_t count = first_length & 0x7f;
    if (count > kMaxLengthBytes) return std::unexpected(stream.Breach("not an LDAP message"));
    Result<std::string> bytes = stream.ReadExact(count);
    if (!bytes) return std::unexpected(bytes.error());
    length = 0;
    for (const char c : *bytes) {
      length = length << 8 | static_cast<uint8_t>(c);
      // Leaving at the first value past the bound keeps the shift from overflowing. 00 01 00 00
      // runs through 0, 1, 256 and 65536 and ends as too large.
      if (length > kMaxMessage.bytes) break;
    }
  }
  // Tested before the body is read, so a server's claim cannot make the client wait for or store
  // more than the bound.
  if (length > kMaxMessage.bytes) {
    return std::unexpected(stream.Failure("the server's message is " + LargerThan(kMaxMessage)));
  }
  Result<std::string> body = stream.ReadExact(length);
  if (!body) return std::unexpected(body.error());

  // Any definite length is accepted here, including the padded four-byte ones that DER would
  // refuse.
  der::Reader fields(*body, der::Lengths::kAnyDefinite);
  const std::optional<der::Element> id = fields.Next();
  // Elements after the second, such as controls, are not read and do not fail the message.
  const std::optional<der::Element> op = fields.Next();
  if (!id || !id->IsUniversal(kInteger) || id->constructed || !op) {
    return std::unexpected(stream.Breach("not an LDAP message"));
  }
  const std::optional<int64_t> message_id = NonNegative(id->content);
  if (!message_id) return std::unexpected(stream.Breach("not an LDAP message"));
  // A well-formed message with another operation gets its own error: a bind response, identifier
  // 0x61, ends here.
  if (!op->Is(der::TagClass::kApplication, kExtendedResponse) || !op->constructed) {
    return std::unexpected(stream.Breach("not an extended response"));
  }
  der::Reader result(op->content, der::Lengths::kAnyDefinite);
  const std::optional<der::Element> code = result.Next();
  const std::optional<der::Element> matched = result.Next();
  // The fields must come in this order. The matched DN is checked for its type but its value is
  // dropped, and later fields such as the response name are left unread.
  const std::optional<der::Element> diagnostic = result.Next();
  const auto primitive = [](const std::optional<der::Element>& e, uint32_t tag) {
    return e && e->IsUniversal(tag) && !e->constructed;
  };
  if (!primitive(code, kEnumerated) || !primitive(matched, kOctetString) ||
      !primitive(diagnostic, kOctetString)) {
    return std::unexpected(stream.Breach("an extended response without its result"));
  }
  const std::optional<int64_t> result_code = NonNegative(code->content);
  if (!result_code) return std::unexpected(stream.Breach("an extended response without its result"));
  return ExtendedResponse{*message_id, *result_code, std::string(diagnostic->content)};
}

}  // namespace

// The client speaks first in LDAP, so the request goes out before anything is read. One response
// then decides the outcome, and only ID 1 with result code 0 leads on to TLS.
Status SpeakLdap(OpeningStream& stream) {
  if (Status sent = stream.Send(kStartTlsRequest); !sent) return sent;
  Result<ExtendedResponse> response = ReadExtendedResponse(stream);
  if (!response) return std::unexpected(response.error());
  // Message ID 0 is an unsolicited notification: only the notice of disconnection is defined.
  if (response->message_id == 0) {
    return std::unexpected(stream.Failure("the server ended the session: " + response->Describe()));
  }
  // This follows the test for ID 0, which would otherwise be reported as a mismatch and lose the
  // server's reason.
  if (response->message_id != kRequestId) return std::unexpected(stream.Breach("a response to another request"));
  if (response->result_code != 0) {
    return std::unexpected(stream.Failure("StartTLS refused: " + response->Describe()));
  }
  // Runs last, once the response is consumed: plain text behind it must fail the opening, not
  // reach the TLS handshake.
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
