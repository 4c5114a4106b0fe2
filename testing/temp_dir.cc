/*
 * Creates a uniquely named directory, writes files and scripts below it, and deletes the tree on
 * destruction. Cleanup errors are swallowed, since a destructor must not throw.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/lapsewatch_test_XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A test may have taken permissions away to provoke an error; they come back so that all goes.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::filesystem::path full = std::filesystem::path(path_) / name;
  // For "a/b.txt" this creates "a"; directories that already exist are no error.
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full.string();
}

std::string TempDir::WriteScript(const std::string& name, std::string_view body) const {
  std::string full = Write(name, "#!/bin/sh\n" + std::string(body) + "\n");
  // Replaces the mode with 0700: read, write and execute for the owner alone.
  std::filesystem::permissions(full, std::filesystem::perms::owner_all);
  return full;
}

}  // namespace testing_support
