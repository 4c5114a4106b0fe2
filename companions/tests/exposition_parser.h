// Test support: a strict reader of the Prometheus text exposition format, to check what
// lapsewatch-textfile writes as a collector would read it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace companions {

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;  // values unescaped
  double value = 0;
};

struct Family {
  std::string name;
  std::string help;
  std::string type;
  std::vector<Sample> samples;
};

// Parses a whole file. Strict where collectors differ: every line ends with a line feed; no
// blank lines; one space between the parts; HELP and TYPE at most once per family and before
// its samples; only the escapes \\, \" and \n in label values (\\ and \n in HELP); the samples
// of a family together and named like it; no label twice, no series twice; UTF-8 throughout.
platform::Result<std::vector<Family>> ParseExposition(const std::string& text);

}  // namespace companions
