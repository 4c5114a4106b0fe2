#include "contrib/list_parts.h"

#include <algorithm>

namespace contrib {

std::vector<std::vector<size_t>> InterleavedParts(size_t lines, size_t count) {
  count = std::min(count, lines);
  std::vector<std::vector<size_t>> parts(count);
  for (size_t i = 0; i < lines; ++i) parts[i % count].push_back(i);
  return parts;
}

std::string PartInput(const ResourceList& list, const std::vector<size_t>& part) {
  std::string text;
  int64_t written = 0;  // lines written so far
  for (size_t index : part) {
    const ResourceLine& line = list.lines[index];
    text.append(static_cast<size_t>(line.number - 1 - written), '\n');
    text += line.text;
    text += '\n';
    written = line.number;
  }
  return text;
}

}  // namespace contrib
