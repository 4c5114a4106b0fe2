// Test support: a temporary directory removed at the end of the test, and environment
// variables set for the length of a scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to `relative` (parents made as needed) and returns the full path.
  std::string Write(std::string_view relative, std::string_view content) const;
  // Writes an executable "#!/bin/sh" script with `body` and returns the full path.
  std::string WriteScript(std::string_view relative, std::string_view body) const;
  std::string Read(std::string_view relative) const;

 private:
  std::string path_;
};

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
