#include "core/legal_tree.h"

#include <cerrno>

#include "core/embedded_files.h"
#include "platform/base/error.h"

namespace core {

LegalTree::LegalTree(std::span<const TreeEntry> entries) {
  for (const TreeEntry& entry : entries) {
    Add(entry.path, Node{entry.is_directory, entry.content});
  }
}

void LegalTree::Add(std::string_view path, Node node) {
  // Every parent is a directory, also when the entries do not name it.
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    nodes_.try_emplace(std::string(path.substr(0, slash)), Node{true, {}});
  }
  nodes_.insert_or_assign(std::string(path), node);
}

platform::Result<std::vector<TreeDirEntry>> LegalTree::ReadDir(std::string_view dir) const {
  std::string prefix;
  if (dir != ".") {
    auto it = nodes_.find(dir);
    if (it == nodes_.end()) return std::unexpected(platform::SystemError("open", dir, ENOENT));
    if (!it->second.is_directory) {
      return std::unexpected(platform::SystemError("readdir", dir, ENOTDIR));
    }
    prefix = std::string(dir) + "/";
  }
  // Children share the prefix, so path order among them is name order.
  std::vector<TreeDirEntry> entries;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    std::string_view name = std::string_view(it->first).substr(prefix.size());
    if (name.empty() || name.find('/') != std::string_view::npos) continue;
    entries.push_back(TreeDirEntry{std::string(name), it->second.is_directory});
  }
  return entries;
}

platform::Result<std::string_view> LegalTree::Open(std::string_view path) const {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(platform::SystemError("open", path, ENOENT));
  if (it->second.is_directory) {
    return std::unexpected(platform::SystemError("read", path, EISDIR));
  }
  return it->second.content;
}

platform::Result<LegalTree> LegalTree::Sub(std::string_view dir) const {
  if (dir == ".") return *this;
  auto found = nodes_.find(dir);
  if (found == nodes_.end() || !found->second.is_directory) {
    return std::unexpected(platform::SystemError("open", dir, ENOENT));
  }
  const std::string prefix = std::string(dir) + "/";
  LegalTree sub;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    sub.nodes_.emplace(it->first.substr(prefix.size()), it->second);
  }
  return sub;
}

platform::Result<const LegalTree*> EmbeddedLegalSubtree(std::string_view dir) {
  static const LegalTree embedded(EmbeddedFiles());
  // Kept for the life of the process, as Flags::LegalNotices refers to it until the end.
  static std::map<std::string, LegalTree, std::less<>> subtrees;
  if (auto it = subtrees.find(dir); it != subtrees.end()) return &it->second;
  platform::Result<LegalTree> sub = embedded.Sub(dir);
  if (!sub) return std::unexpected(sub.error());
  return &subtrees.emplace(std::string(dir), std::move(*sub)).first->second;
}

}  // namespace core
