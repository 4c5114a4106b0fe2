#include "resource/rdap_reply.h"

#include <string>

#include "platform/base/rfc3339.h"
#include "platform/base/text.h"
#include "resource/json_first_value.h"

namespace resource {
namespace {

// An outside date shown in an error is cut to this many bytes.
constexpr size_t kShownDate = 64;
constexpr std::string_view kNotDomain = "the registry's reply is not an RDAP domain object: ";

// Follows the domain object by the role of each open container: the object itself, its events
// array, one event. What lies elsewhere is skipped without being kept.
class RdapDomainDecoder : public json_reply::ScalarsAlikeHandler {
 public:
  bool top_is_object() const { return top_is_object_; }
  bool is_domain() const { return class_name_ == "domain"; }
  const std::optional<std::string>& error() const { return error_; }
  const RdapDomain& domain() const { return domain_; }

  bool string(string_t& value) override {
    const Role parent = Parent();
    if (parent == Role::kDomain && key_ == Key::kClassName) {
      class_name_ = std::move(value);
    } else if (parent == Role::kEvent && key_ == Key::kAction) {
      action_ = std::move(value);
    } else if (parent == Role::kEvent && key_ == Key::kDate) {
      date_ = std::move(value);
    } else if (parent == Role::kEvents) {
      Check(false, "an event is not an object");
    } else if (parent == Role::kDomain && key_ == Key::kEvents) {
      Check(false, "events is not an array");
    }
    key_ = Key::kOther;
    return true;
  }
  bool key(string_t& key) override {
    const Role parent = Parent();
    if (parent == Role::kDomain) {
      key_ = key == "objectClassName" ? Key::kClassName : key == "events" ? Key::kEvents : Key::kOther;
    } else if (parent == Role::kEvent) {
      key_ = key == "eventAction" ? Key::kAction : key == "eventDate" ? Key::kDate : Key::kOther;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    const Role parent = Parent();
    Role role = Role::kOther;
    if (parent == Role::kNone) {
      top_is_object_ = true;
      role = Role::kDomain;
    } else if (parent == Role::kEvents) {
      role = Role::kEvent;
      action_.reset();
      date_.reset();
    } else {
      CheckPlace(parent);
    }
    Open(role);
    return true;
  }
  bool end_object() override {
    if (Parent() == Role::kEvent) EndEvent();
    Close();
    return true;
  }
  bool start_array(std::size_t) override {
    const Role parent = Parent();
    Role role = Role::kOther;
    if (parent == Role::kDomain && key_ == Key::kEvents) {
      role = Role::kEvents;
    } else {
      CheckPlace(parent);
    }
    Open(role);
    return true;
  }
  bool end_array() override {
    Close();
    return true;
  }

 private:
  enum class Role { kNone, kDomain, kEvents, kEvent, kOther };
  enum class Key { kOther, kClassName, kEvents, kAction, kDate };
  static constexpr size_t kTracked = 4;  // roles of the containers at depths 1 to 3

  Role Parent() const { return depth_ == 0 ? Role::kNone : depth_ < kTracked ? roles_[depth_] : Role::kOther; }

  // A value that is not a text or the container its place calls for.
  void CheckPlace(Role parent) {
    if (parent == Role::kEvents) Check(false, "an event is not an object");
    if (parent == Role::kDomain && key_ == Key::kEvents) Check(false, "events is not an array");
    if (parent == Role::kDomain && key_ == Key::kClassName) Check(false, "objectClassName is not a text");
    if (parent == Role::kEvent && (key_ == Key::kAction || key_ == Key::kDate)) {
      Check(false, "an event's eventAction or eventDate is not a text");
    }
    key_ = Key::kOther;
  }

  bool Scalar() override {
    CheckPlace(Parent());
    return true;
  }

  void Open(Role role) {
    ++depth_;
    if (depth_ < kTracked) roles_[depth_] = role;
    key_ = Key::kOther;
  }
  void Close() {
    --depth_;
    key_ = Key::kOther;
  }

  void EndEvent() {
    if (action_ != "expiration") return;
    if (!date_) return Check(false, "the expiration event has no eventDate");
    auto when = platform::ParseRfc3339(*date_);
    if (!when) {
      return Fail("the registry's expiration date " + platform::Quote(std::string_view(*date_).substr(0, kShownDate)) +
                  " is not an RFC 3339 date-time");
    }
    if (!domain_.expiration || *when < *domain_.expiration) domain_.expiration = *when;
  }

  void Check(bool ok, std::string what) {
    if (!ok) Fail(std::string(kNotDomain) + what);
  }
  void Fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  size_t depth_ = 0;
  Role roles_[kTracked] = {};
  Key key_ = Key::kOther;
  bool top_is_object_ = false;
  std::string class_name_;
  std::optional<std::string> action_;
  std::optional<std::string> date_;
  RdapDomain domain_;
  std::optional<std::string> error_;
};

}  // namespace

platform::Result<RdapDomain> DecodeRdapDomain(const json_reply::ChunkReader& body) {
  RdapDomainDecoder decoder;
  if (auto read = json_reply::ReadFirstValue(body, decoder, "the registry's reply is not RDAP JSON: "); !read) {
    return std::unexpected(read.error());
  }
  if (!decoder.top_is_object()) {
    return platform::Fail(std::string(kNotDomain) + "not a JSON object", platform::ErrorKind::kProtocol);
  }
  if (decoder.error()) return platform::Fail(*decoder.error(), platform::ErrorKind::kProtocol);
  if (!decoder.is_domain()) {
    return platform::Fail(std::string(kNotDomain) + "no objectClassName \"domain\"", platform::ErrorKind::kProtocol);
  }
  return decoder.domain();
}

}  // namespace resource
