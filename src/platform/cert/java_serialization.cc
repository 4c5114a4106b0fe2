#include "platform/cert/java_serialization.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/cert/byte_reader.h"

// Written by hand: Debian has no C or C++ reader of Java's serialization format.

namespace platform {
namespace {

// Type codes and class flags of the protocol.
constexpr uint8_t kNull = 0x70;
constexpr uint8_t kReference = 0x71;
constexpr uint8_t kClassDesc = 0x72;
constexpr uint8_t kObject = 0x73;
constexpr uint8_t kString = 0x74;
constexpr uint8_t kArray = 0x75;
constexpr uint8_t kClass = 0x76;
constexpr uint8_t kBlockData = 0x77;
constexpr uint8_t kEndBlockData = 0x78;
constexpr uint8_t kBlockDataLong = 0x7A;
constexpr uint8_t kLongString = 0x7C;
constexpr uint8_t kProxyClassDesc = 0x7D;
constexpr uint8_t kEnum = 0x7E;

constexpr uint8_t kWriteMethod = 0x01;
constexpr uint8_t kSerializable = 0x02;
constexpr uint8_t kExternalizable = 0x04;
constexpr uint8_t kBlockDataMode = 0x08;

constexpr uint16_t kMagic = 0xACED;
constexpr uint16_t kVersion = 5;
constexpr uint32_t kBaseHandle = 0x7E0000;

constexpr int kMaxDepth = 32;
constexpr size_t kMaxHierarchy = 32;
constexpr size_t kMaxHandles = 100'000;

struct ClassInfo {
  uint8_t flags = 0;
  std::string field_types;  // one type code per field, in stream order
  char element_type = 0;    // for an array class ("[B"): the type code of its elements
  std::optional<size_t> super;
};

// What a handle stands for, as far as later references need it.
struct Handle {
  enum class Kind : uint8_t { kClass, kString, kOther } kind;
  size_t class_index = 0;
};

// The width of a primitive field or array element, 0 for an object (a nested object follows).
std::optional<size_t> PrimitiveWidth(char type) {
  switch (type) {
    case 'B': case 'Z': return 1;
    case 'C': case 'S': return 2;
    case 'I': case 'F': return 4;
    case 'J': case 'D': return 8;
    case 'L': case '[': return 0;
    default: return std::nullopt;
  }
}

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", b);
  return text;
}

using Fault = std::unexpected<SerializationFault>;
template <typename T>
using Outcome = std::expected<T, SerializationFault>;

Fault Truncated() { return Fault(SerializationFault{true, "the object ends early"}); }
Fault Malformed(std::string reason) { return Fault(SerializationFault{false, std::move(reason)}); }

class Walker {
 public:
  explicit Walker(std::string_view data) : in_(data) {}

  Outcome<size_t> Stream() {
    const std::optional<uint16_t> magic = in_.U16();
    const std::optional<uint16_t> version = in_.U16();
    if (!magic || !version) return Truncated();
    if (*magic != kMagic || *version != kVersion) return Malformed("no serialization stream header");
    if (auto ok = Object(0); !ok) return std::unexpected(ok.error());
    return in_.offset();
  }

 private:
  Outcome<uint8_t> Code() {
    const std::optional<uint8_t> code = in_.U8();
    if (!code) return Truncated();
    return *code;
  }

  Outcome<void> Skip(uint64_t n) {
    if (!in_.Skip(n)) return Truncated();
    return {};
  }

  // A modified-UTF-8 text with a 16-bit length; its bytes are given back.
  Outcome<std::string_view> ShortText() {
    const std::optional<uint16_t> length = in_.U16();
    if (!length) return Truncated();
    const std::optional<std::string_view> text = in_.Bytes(*length);
    if (!text) return Truncated();
    return *text;
  }

  Outcome<size_t> NewHandle(Handle handle) {
    if (handles_.size() >= kMaxHandles) return Malformed("more than 100000 objects");
    handles_.push_back(handle);
    return handles_.size() - 1;
  }

  Outcome<const Handle*> Reference() {
    const std::optional<uint32_t> number = in_.U32();
    if (!number) return Truncated();
    if (*number < kBaseHandle || *number - kBaseHandle >= handles_.size()) {
      return Malformed("a reference to an unknown object");
    }
    return &handles_[*number - kBaseHandle];
  }

  // Any object, or null, or a reference to one already read.
  Outcome<void> Object(int depth) {
    auto code = Code();
    if (!code) return std::unexpected(code.error());
    return ObjectOf(*code, depth);
  }

  // The object whose type code `code` has just been read.
  Outcome<void> ObjectOf(uint8_t code, int depth) {
    if (depth > kMaxDepth) return Malformed("objects nested deeper than 32 levels");
    switch (code) {
      case kNull:
        return {};
      case kReference: {
        auto ref = Reference();
        if (!ref) return std::unexpected(ref.error());
        return {};
      }
      case kString:
      case kLongString:
        return NewString(code);
      case kClassDesc:
      case kProxyClassDesc: {
        auto desc = NewClassDesc(code, depth);
        if (!desc) return std::unexpected(desc.error());
        return {};
      }
      case kClass: {
        auto desc = ClassDesc(depth);
        if (!desc) return std::unexpected(desc.error());
        if (auto h = NewHandle({Handle::Kind::kOther}); !h) return std::unexpected(h.error());
        return {};
      }
      case kEnum: {
        auto desc = ClassDesc(depth);
        if (!desc) return std::unexpected(desc.error());
        if (auto h = NewHandle({Handle::Kind::kOther}); !h) return std::unexpected(h.error());
        return StringObject();
      }
      case kArray:
        return NewArray(depth);
      case kObject:
        return NewObject(depth);
      default:
        return Malformed("unexpected type code " + Hex(code));
    }
  }

  Outcome<void> NewString(uint8_t code) {
    if (auto h = NewHandle({Handle::Kind::kString}); !h) return std::unexpected(h.error());
    if (code == kString) {
      auto text = ShortText();
      if (!text) return std::unexpected(text.error());
      return {};
    }
    const std::optional<uint64_t> length = in_.U64();
    if (!length) return Truncated();
    return Skip(*length);
  }

  // A field's class name: a string, or a reference to one.
  Outcome<void> StringObject() {
    auto code = Code();
    if (!code) return std::unexpected(code.error());
    if (*code == kString || *code == kLongString) return NewString(*code);
    if (*code == kReference) {
      auto ref = Reference();
      if (!ref) return std::unexpected(ref.error());
      if ((*ref)->kind != Handle::Kind::kString) return Malformed("a class name that is not a string");
      return {};
    }
    return Malformed("a class name that is not a string");
  }

  // A class description where one is due: new, a reference to one, or null (nullopt).
  Outcome<std::optional<size_t>> ClassDesc(int depth) {
    if (depth > kMaxDepth) return Malformed("objects nested deeper than 32 levels");
    auto code = Code();
    if (!code) return std::unexpected(code.error());
    if (*code == kNull) return std::optional<size_t>();
    if (*code == kReference) {
      auto ref = Reference();
      if (!ref) return std::unexpected(ref.error());
      if ((*ref)->kind != Handle::Kind::kClass) return Malformed("a reference to a class that is none");
      return std::optional<size_t>((*ref)->class_index);
    }
    if (*code == kClassDesc || *code == kProxyClassDesc) {
      auto index = NewClassDesc(*code, depth);
      if (!index) return std::unexpected(index.error());
      return std::optional<size_t>(*index);
    }
    return Malformed("unexpected type code " + Hex(*code) + " for a class");
  }

  Outcome<size_t> NewClassDesc(uint8_t code, int depth) {
    ClassInfo info;
    if (code == kClassDesc) {
      auto name = ShortText();
      if (!name) return std::unexpected(name.error());
      if (name->size() >= 2 && name->front() == '[') info.element_type = (*name)[1];
      if (auto uid = Skip(8); !uid) return std::unexpected(uid.error());
    }
    // The handle is given before the description's body, which may refer back to it.
    const size_t index = classes_.size();
    classes_.emplace_back();
    if (auto h = NewHandle({Handle::Kind::kClass, index}); !h) return std::unexpected(h.error());

    if (code == kProxyClassDesc) {
      // A proxy class: its interfaces' names; it has no fields of its own.
      const std::optional<uint32_t> count = in_.U32();
      if (!count) return Truncated();
      for (uint32_t i = 0; i < *count; ++i) {
        if (auto name = ShortText(); !name) return std::unexpected(name.error());
      }
      info.flags = kSerializable;
    } else {
      const std::optional<uint8_t> flags = in_.U8();
      const std::optional<uint16_t> fields = in_.U16();
      if (!flags || !fields) return Truncated();
      info.flags = *flags;
      if ((info.flags & kSerializable) && (info.flags & kExternalizable)) {
        return Malformed("a class both serializable and externalizable");
      }
      if ((info.flags & kExternalizable) && !(info.flags & kBlockDataMode)) {
        return Malformed("an externalizable class of the old protocol");
      }
      for (uint16_t i = 0; i < *fields; ++i) {
        const std::optional<uint8_t> type = in_.U8();
        if (!type) return Truncated();
        const std::optional<size_t> width = PrimitiveWidth(static_cast<char>(*type));
        if (!width) return Malformed("unknown field type " + Hex(*type));
        if (auto name = ShortText(); !name) return std::unexpected(name.error());
        if (*width == 0) {
          if (auto name = StringObject(); !name) return std::unexpected(name.error());
        }
        info.field_types += static_cast<char>(*type);
      }
    }
    if (auto annotation = Annotation(depth); !annotation) return std::unexpected(annotation.error());
    auto super = ClassDesc(depth + 1);
    if (!super) return std::unexpected(super.error());
    info.super = *super;
    classes_[index] = std::move(info);
    return index;
  }

  // Block data and objects up to the end-of-block marker.
  Outcome<void> Annotation(int depth) {
    for (;;) {
      auto code = Code();
      if (!code) return std::unexpected(code.error());
      if (*code == kEndBlockData) return {};
      if (*code == kBlockData || *code == kBlockDataLong) {
        std::optional<uint32_t> length;
        if (*code == kBlockData) {
          if (const std::optional<uint8_t> short_length = in_.U8()) length = *short_length;
        } else {
          length = in_.U32();
        }
        if (!length) return Truncated();
        if (auto skipped = Skip(*length); !skipped) return std::unexpected(skipped.error());
        continue;
      }
      if (auto object = ObjectOf(*code, depth + 1); !object) return std::unexpected(object.error());
    }
  }

  Outcome<void> NewArray(int depth) {
    auto desc = ClassDesc(depth + 1);
    if (!desc) return std::unexpected(desc.error());
    if (!*desc) return Malformed("an array without a class");
    const char element = classes_[**desc].element_type;
    if (auto h = NewHandle({Handle::Kind::kOther}); !h) return std::unexpected(h.error());
    const std::optional<uint32_t> size = in_.U32();
    if (!size) return Truncated();
    if (*size > INT32_MAX) return Malformed("an array of negative size");
    const std::optional<size_t> width = PrimitiveWidth(element);
    if (!width) return Malformed("an array whose class names no element type");
    if (*width > 0) return Skip(uint64_t{*size} * *width);
    for (uint32_t i = 0; i < *size; ++i) {  // each element takes at least one byte
      if (auto object = Object(depth + 1); !object) return std::unexpected(object.error());
    }
    return {};
  }

  Outcome<void> NewObject(int depth) {
    auto desc = ClassDesc(depth + 1);
    if (!desc) return std::unexpected(desc.error());
    if (!*desc) return Malformed("an object without a class");
    if (auto h = NewHandle({Handle::Kind::kOther}); !h) return std::unexpected(h.error());
    // The data of each class, from the topmost superclass down.
    std::vector<size_t> hierarchy;
    for (std::optional<size_t> c = *desc; c; c = classes_[*c].super) {
      if (hierarchy.size() == kMaxHierarchy) return Malformed("a class hierarchy deeper than 32 classes");
      hierarchy.push_back(*c);
    }
    for (auto it = hierarchy.rbegin(); it != hierarchy.rend(); ++it) {
      const ClassInfo info = classes_[*it];  // a copy: nested objects may add classes
      if (info.flags & kSerializable) {
        for (const char type : info.field_types) {
          const size_t width = *PrimitiveWidth(type);
          if (width > 0) {
            if (auto skipped = Skip(width); !skipped) return std::unexpected(skipped.error());
          } else if (auto object = Object(depth + 1); !object) {
            return std::unexpected(object.error());
          }
        }
        if (info.flags & kWriteMethod) {
          if (auto annotation = Annotation(depth); !annotation) return std::unexpected(annotation.error());
        }
      } else if (info.flags & kExternalizable) {
        if (auto annotation = Annotation(depth); !annotation) return std::unexpected(annotation.error());
      }
    }
    return {};
  }

  ByteReader in_;
  std::vector<ClassInfo> classes_;
  std::vector<Handle> handles_;
};

}  // namespace

std::expected<size_t, SerializationFault> SerializedObjectSize(std::string_view data) {
  return Walker(data).Stream();
}

}  // namespace platform
