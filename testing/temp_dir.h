// A fresh directory under /tmp for one test, removed with everything in it at the end of its scope.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file relative to the directory, creating parent directories; returns its full path.
  std::string Write(const std::string& name, const std::string& content) const;
  // Writes an executable "#!/bin/sh" script with `body`, as Write does.
  std::string WriteScript(const std::string& name, std::string_view body) const;

 private:
  std::string path_;
};

}  // namespace testing_support
