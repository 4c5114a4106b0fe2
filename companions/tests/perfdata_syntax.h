// Test support: the performance data syntax of the Monitoring Plugins Development Guidelines,
// 'label'=value[UOM];[warn];[crit];[min];[max], items separated by one space, a label quoted
// when it holds a space, thresholds in the range syntax ([@][start:][end], "~" for minus
// infinity), the value "U" when it could not be determined.
#pragma once

#include <string>

// libstdc++ 12's <regex> trips -Wmaybe-uninitialized under the sanitizers; the regex itself is
// fine, so the warning is silenced for this header alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

namespace companions {

inline bool IsPerfdata(const std::string& text) {
  static const std::string kNumber = R"(-?[0-9]+(\.[0-9]+)?)";
  static const std::string kRange = "@?((" + kNumber + "|~):)?(" + kNumber + ")?";
  static const std::string kItem = R"(('[^'=]+'|[^'= ]+)=()" + kNumber +
                                   R"(|U)(s|us|ms|%|B|KB|MB|TB|c)?(;()" + kRange + R"()?){0,2})" +
                                   "(;(" + kNumber + ")?){0,2}";
  static const std::regex kPerfdata("^" + kItem + "( " + kItem + ")*$");
  return std::regex_match(text, kPerfdata);
}

}  // namespace companions

#pragma GCC diagnostic pop
