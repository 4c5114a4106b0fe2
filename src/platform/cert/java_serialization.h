// The extent of one serialized Java object (the Java Object Serialization Stream Protocol, as
// ObjectOutputStream writes it): how JCEKS stores a secret key, with no length in front, so that
// the entries after it can only be found by walking it. Nothing is built from the stream; it is
// only measured, within bounds on nesting and on the objects it may declare.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

struct SerializationFault {
  bool truncated;      // the data ends inside the object
  std::string reason;  // what was wrong, for an error text ("unknown type code 0x42")
};

// The size of the stream header (0xACED, version 5) and the one object after it at the start of
// `data`. Handles back to earlier objects must name one already seen; nesting deeper than 32
// levels, a class hierarchy deeper than 32 classes and more than 100,000 objects are refused, and
// so are exceptions, resets and externalizable classes of the old protocol, which no key store
// writes.
std::expected<size_t, SerializationFault> SerializedObjectSize(std::string_view data);

}  // namespace platform
