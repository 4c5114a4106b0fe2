#include "platform/net/host_name.h"

#include <algorithm>
#include <cstddef>

#include "platform/base/char_class.h"

namespace platform {
namespace {

constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsLabelChar(char c) {
  return ascii::IsAlnum(c) || c == '-' || c == '_';
}

}  // namespace

bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.find_first_not_of("0123456789.") == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > kMaxLabelLength || !std::all_of(label.begin(), label.end(), IsLabelChar)) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace platform
