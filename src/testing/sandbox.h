// Test support beside testing_support::TempDir: executable scripts, reading files back, and
// environment variables set for the length of a scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "testing/run_binary.h"

namespace sandbox {

using testing_support::TempDir;

// Writes an executable "#!/bin/sh" script with `body` under `dir` and returns its full path.
std::string WriteScript(const TempDir& dir, const std::string& relative, std::string_view body);

// The whole content of a file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);

class ScopedEnv {
 public:
  // Sets `name` to `value`, or unsets it when `value` is absent; the old state comes back at
  // the end of the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace sandbox
