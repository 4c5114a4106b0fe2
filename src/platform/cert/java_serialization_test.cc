#include "platform/cert/java_serialization.h"

#include <gtest/gtest.h>

#include "testing/java_keystore_bytes.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing_support::jks::BigEndian;
using testing_support::jks::U32;
using testing_support::jks::Utf;

const std::string kHeader = "\xAC\xED\x00\x05"s;
constexpr uint32_t kFirstHandle = 0x7E0000;

// TC_CLASSDESC: name, serialVersionUID, flags, fields (type code and name, plus a class name
// string for an object field), no annotation, then `super`.
std::string ClassDesc(std::string_view name, char flags, const std::string& fields = "\x00\x00"s,
                      const std::string& super = "\x70") {
  return "\x72" + Utf(name) + BigEndian(42, 8) + flags + fields + "\x78" + super;
}
std::string Reference(uint32_t handle) { return "\x71" + U32(handle); }

// `depth` arrays of Object, each the only element of the one before, around a null.
std::string NestedArrays(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) {
    out += "\x75" + (i == 0 ? ClassDesc("[Ljava.lang.Object;", '\x02') : Reference(kFirstHandle)) + U32(1);
  }
  return out + "\x70";
}

TEST(JavaSerialization, MeasuresOneObjectAndNothingAfterIt) {
  const std::string writes_annotation =
      // A class that writes more than its fields (SC_WRITE_METHOD): an int field, then block data
      // and an object up to the end marker.
      "\x73" + ClassDesc("W", '\x03', "\x00\x01"s + "I" + Utf("n")) + U32(7) + "\x77\x03" + "abc" +
      "\x74" + Utf("text") + "\x78";
  const std::string sealed_like =
      // A subclass without fields over one with a byte array and a string (as a sealed key is).
      "\x73" + ClassDesc("Sub", '\x02', "\x00\x00"s,
                         ClassDesc("Base", '\x02', "\x00\x02"s + "[" + Utf("data") + "\x74" + Utf("[B") + "L" + Utf("alg") +
                                                       "\x74" + Utf("Ljava/lang/String;"))) +
      "\x75" + ClassDesc("[B", '\x02') + U32(3) + "xyz" + "\x74" + Utf("AES");
  for (const std::string& object : {NestedArrays(10), writes_annotation, sealed_like}) {
    auto size = SerializedObjectSize(kHeader + object + "next entry");
    ASSERT_TRUE(size) << size.error().reason;
    EXPECT_EQ(*size, kHeader.size() + object.size());
  }
}

TEST(JavaSerialization, RefusesHostileStreams) {
  struct Case {
    const char* name;
    std::string stream;
    bool truncated;
    std::string reason;
  } cases[] = {
      {"no header", "\xAC\xED\x00\x04\x70"s, false, "no serialization stream header"},
      {"nesting without end", kHeader + NestedArrays(40), false, "objects nested deeper than 32 levels"},
      {"a reference ahead", kHeader + Reference(kFirstHandle + 5), false, "a reference to an unknown object"},
      {"a class that is its own superclass", kHeader + "\x73" + ClassDesc("A", '\x02', "\x00\x00"s, Reference(kFirstHandle)),
       false, "a class hierarchy deeper than 32 classes"},
      {"a byte array longer than the rest", kHeader + "\x75" + ClassDesc("[B", '\x02') + U32(0x7FFFFFFF) + "xyz", true, ""},
      {"an object array longer than the rest", kHeader + "\x75" + ClassDesc("[Ljava.lang.Object;", '\x02') + U32(0x7FFFFFFF) + "\x70\x70",
       true, ""},
      {"an array of negative size", kHeader + "\x75" + ClassDesc("[B", '\x02') + U32(0x80000000), false,
       "an array of negative size"},
      {"an externalizable class of the old protocol", kHeader + "\x73" + ClassDesc("E", '\x04'), false,
       "an externalizable class of the old protocol"},
      {"a field of unknown type", kHeader + "\x73" + ClassDesc("F", '\x02', "\x00\x01"s + "Q" + Utf("q")), false,
       "unknown field type 0x51"},
      {"a class name that is a class", kHeader + "\x73" + ClassDesc("G", '\x02', "\x00\x01"s + "L" + Utf("g") + Reference(kFirstHandle)),
       false, "a class name that is not a string"},
      {"a long string longer than the rest", kHeader + "\x7C" + BigEndian(UINT64_MAX, 8) + "x", true, ""},
      {"an exception", kHeader + "\x7B", false, "unexpected type code 0x7b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = SerializedObjectSize(c.stream);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().truncated, c.truncated);
    if (!c.truncated) {
      EXPECT_EQ(size.error().reason, c.reason);
    }
  }
}

}  // namespace
}  // namespace platform
