#include "resource/rdap_bootstrap.h"

#include "platform/base/text.h"
#include "resource/json_first_value.h"
#include "resource/outbound.h"
#include "settings.h"

namespace resource {
namespace {

constexpr size_t kMaxDomainLength = 253;

}  // namespace

// Follows the registry's containers by their role; only the top object, the services array, each
// service and its two lists are told apart, so that what lies deeper costs nothing to skip.
class RdapBootstrapDecoder : public json_reply::ScalarsAlikeHandler {
 public:
  explicit RdapBootstrapDecoder(RdapBootstrap& out) : out_(out) {}

  bool top_is_object() const { return top_is_object_; }
  bool saw_services() const { return saw_services_; }
  const std::optional<std::string>& error() const { return error_; }

  bool string(string_t& value) override {
    const Role parent = Parent();
    if (parent == Role::kDomains) {
      Domain(value);
    } else if (parent == Role::kUrls) {
      if (!https_url_ && platform::ascii::Lower(std::string_view(value).substr(0, 8)) == "https://") {
        https_url_ = std::move(value);
      }
    } else {
      return Scalar();
    }
    return true;
  }
  bool key(string_t& key) override {
    if (Parent() == Role::kTop) key_is_services_ = key == "services";
    return true;
  }
  bool start_object(std::size_t) override {
    Open(Begin(false));
    return true;
  }
  bool end_object() override {
    Close();
    return true;
  }
  bool start_array(std::size_t) override {
    Open(Begin(true));
    return true;
  }
  bool end_array() override {
    if (Parent() == Role::kService) EndService();
    Close();
    return true;
  }

 private:
  enum class Role { kNone, kTop, kServices, kService, kDomains, kUrls, kOther };
  static constexpr size_t kTracked = 5;  // roles of the containers at depths 1 to 4

  Role Parent() const { return depth_ == 0 ? Role::kNone : depth_ < kTracked ? roles_[depth_] : Role::kOther; }

  // The role of a value that begins in the current container; kOther for a scalar or a container
  // nothing is read from. Checks that the value is what its place calls for.
  Role Begin(bool array) {
    switch (Parent()) {
      case Role::kNone:
        top_is_object_ = !array;
        return array ? Role::kOther : Role::kTop;
      case Role::kTop:
        if (!key_is_services_) return Role::kOther;
        key_is_services_ = false;
        Check(array, "services is not an array");
        saw_services_ = true;
        return array ? Role::kServices : Role::kOther;
      case Role::kServices:
        Check(array, "a service is not an array");
        if (array) {
          member_ = 0;
          pending_domains_.clear();
          https_url_.reset();
        }
        return array ? Role::kService : Role::kOther;
      case Role::kService: {
        const size_t member = member_++;
        if (member >= 2) return Role::kOther;
        Check(array, "a service's domains or URLs are not an array");
        return !array ? Role::kOther : member == 0 ? Role::kDomains : Role::kUrls;
      }
      case Role::kDomains:
      case Role::kUrls:
        Check(false, "a service lists something other than text");
        return Role::kOther;
      case Role::kOther:
        return Role::kOther;
    }
    return Role::kOther;
  }

  // A value that is no container: at the top it makes the body no registry (top_is_object_
  // stays false); elsewhere it is checked like any value in its place.
  bool Scalar() override {
    if (Parent() != Role::kNone) Begin(false);
    return true;
  }

  void Open(Role role) {
    ++depth_;
    if (depth_ < kTracked) roles_[depth_] = role;
  }
  void Close() { --depth_; }

  void EndService() {
    if (member_ < 2) Check(false, "a service lacks its domains or URLs");
    if (error_ || pending_domains_.empty()) return;
    const size_t index = out_.base_urls_.size();
    out_.base_urls_.push_back(https_url_.value_or(""));
    for (std::string& domain : pending_domains_) out_.services_of_.emplace(std::move(domain), index);
    pending_domains_.clear();
  }

  void Domain(std::string_view value) {
    if (value.empty() || value.size() > kMaxDomainLength) return;
    if (++domains_read_ > kRdapBootstrapMaxDomains) {
      Check(false, "more than " + std::to_string(kRdapBootstrapMaxDomains) + " domains");
      return;
    }
    pending_domains_.push_back(platform::ascii::Lower(value));
  }

  void Check(bool ok, std::string what) {
    if (!ok && !error_) error_ = std::move(what);
  }

  RdapBootstrap& out_;
  size_t depth_ = 0;
  Role roles_[kTracked] = {};
  bool top_is_object_ = false;
  bool key_is_services_ = false;
  bool saw_services_ = false;
  size_t member_ = 0;  // members of the service being read so far
  size_t domains_read_ = 0;
  std::vector<std::string> pending_domains_;
  std::optional<std::string> https_url_;
  std::optional<std::string> error_;
};

platform::Result<std::string> RdapBootstrap::BaseUrlFor(std::string_view domain) const {
  // The longest entry first: the whole domain, then each suffix that begins after a dot.
  std::string_view suffix = domain;
  while (true) {
    if (const auto found = services_of_.find(suffix); found != services_of_.end()) {
      std::string url = base_urls_[found->second];
      if (url.empty()) return platform::Fail("no https RDAP service for ." + std::string(suffix) + " in the IANA registry",
                              platform::ErrorKind::kNotFound);
      if (!url.ends_with('/')) url += '/';
      return url;
    }
    const size_t dot = suffix.find('.');
    if (dot == std::string_view::npos) break;
    suffix.remove_prefix(dot + 1);
  }
  return platform::Fail("no RDAP service for ." + std::string(suffix) + " in the IANA registry",
                        platform::ErrorKind::kNotFound);
}

platform::Result<RdapBootstrap> DecodeRdapBootstrap(const json_reply::ChunkReader& body) {
  RdapBootstrap registry;
  RdapBootstrapDecoder decoder(registry);
  if (auto read = json_reply::ReadFirstValue(body, decoder, "not JSON: "); !read) return std::unexpected(read.error());
  const std::string lead = "not a bootstrap registry: ";
  if (!decoder.top_is_object()) return platform::Fail(lead + "not a JSON object", platform::ErrorKind::kProtocol);
  if (decoder.error()) return platform::Fail(lead + *decoder.error(), platform::ErrorKind::kProtocol);
  if (!decoder.saw_services()) return platform::Fail(lead + "no services array", platform::ErrorKind::kProtocol);
  return registry;
}

const platform::Result<RdapBootstrap>& RdapBootstrapSource::Get(const platform::Context& ctx) {
  std::call_once(once_, [&] {
    auto response = SendGet(ctx, url_, {{"Accept", "application/json"}});
    if (!response) {
      outcome_ = std::unexpected(response.error());
      return;
    }
    outcome_ = DecodeRdapBootstrap([&] { return response->ReadSome(); });
  });
  return *outcome_;
}

RdapBootstrapSource& SharedRdapBootstrap() {
  static RdapBootstrapSource source{std::string(settings::kRdapBootstrapUrl)};
  return source;
}

}  // namespace resource
