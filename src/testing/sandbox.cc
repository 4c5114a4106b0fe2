/*
 * Writes runnable shell scripts, reads files back whole, and changes an environment variable for a
 * scope, with the constructor saving what the destructor restores.
 */
#include "testing/sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace sandbox {

std::string WriteScript(const TempDir& dir, const std::string& relative, std::string_view body) {
  std::string full = dir.Write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
  // Replaces the mode with 0700, so group and others get no access.
  std::filesystem::permissions(full, std::filesystem::perms::owner_all);
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before setenv can overwrite it; an unset variable leaves `old_` absent, unlike one set
  // to an empty value.
  if (const char* old = getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace sandbox
