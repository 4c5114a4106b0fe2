// A domain registry's RDAP answer about one domain (RFC 9083): the domain object, of which only
// its class and the date of its expiration event are read.
#pragma once

#include <optional>

#include "platform/base/error.h"
#include "platform/base/instant.h"
#include "resource/json_reply.h"

namespace resource {

struct RdapDomain {
  // The eventDate of the domain's own "expiration" event (the earliest, should there be several),
  // in the offset it is written with; absent without one.
  std::optional<platform::Instant> expiration;
};

// Decodes a domain object: a JSON object whose "objectClassName" is "domain" and whose "events",
// when present, is an array of objects with "eventAction" and "eventDate" texts. The events of
// the entities and other objects inside it are not the domain's and are skipped. Errors are the
// reader's own (json_first_value.h), or:
//   the registry's reply is not RDAP JSON: <json_first_value.h's fault: "unexpected EOF", ...>
//   the registry's reply is not an RDAP domain object: <what is wrong>
//   the registry's expiration date "<date, at most 64 bytes>" is not an RFC 3339 date-time
platform::Result<RdapDomain> DecodeRdapDomain(const json_reply::ChunkReader& body);

}  // namespace resource
