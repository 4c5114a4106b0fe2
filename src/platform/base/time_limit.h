// A bound on how long one outside party may take, with the text that names it in errors.
#pragma once

#include <chrono>
#include <string>

namespace platform {

struct TimeLimit {
  std::chrono::milliseconds duration;
  std::string text;  // the bound as errors name it, such as "60 s"
};

// "no answer within 60 s": the end of every error for a party that outlived its time limit.
inline std::string NoAnswerWithin(const TimeLimit& limit) { return "no answer within " + limit.text; }

}  // namespace platform
