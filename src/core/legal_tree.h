// The read-only tree of legal notice files built into the program.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace core {

// One file or directory of a tree, by its path relative to the tree's root ("a/b/LICENSE").
// The content is not copied: it must outlive the tree (built-in data does).
struct TreeEntry {
  std::string_view path;
  std::string_view content;
  bool is_directory = false;
};

// One entry of a directory listing.
struct TreeDirEntry {
  std::string name;
  bool is_directory = false;
};

// Directories and files held in memory. Paths are relative, their segments joined by "/"; the
// root is ".". Parent directories of every entry exist without being listed.
class LegalTree {
 public:
  explicit LegalTree(std::span<const TreeEntry> entries);

  // The entries of a directory in ascending byte order of their names.
  platform::Result<std::vector<TreeDirEntry>> ReadDir(std::string_view dir) const;

  // The whole content of a file.
  platform::Result<std::string_view> Open(std::string_view path) const;

  // The tree below the directory `dir`, with paths relative to it.
  platform::Result<LegalTree> Sub(std::string_view dir) const;

 private:
  struct Node {
    bool is_directory = false;
    std::string_view content;
  };
  LegalTree() = default;
  void Add(std::string_view path, Node node);

  std::map<std::string, Node, std::less<>> nodes_;  // by path; std::string orders by unsigned byte
};

// The tree rooted at `dir` of the files built into the program, for Flags::LegalNotices; it lives
// until the process ends. A directory that was not built in is an error.
platform::Result<const LegalTree*> EmbeddedLegalSubtree(std::string_view dir);

}  // namespace core
