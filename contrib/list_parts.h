// Splitting a resource list into parts that separate lapsewatch processes check side by side.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contrib/resource_list.h"

namespace contrib {

// The lines of each of `count` parts (at most one part per line), as indices into the list's
// resource lines: part k takes lines k, k + count, k + 2 * count, ... Lines next to each other,
// which are often alike (the endpoints of one host that is down), go to different parts, so
// every part gets about its share of slow lines.
std::vector<std::vector<size_t>> InterleavedParts(size_t lines, size_t count);

// What the lapsewatch of a part reads as its list: the part's lines where they stand in the
// list and every other line up to the part's last one blank, so that each line keeps its
// number in the report and the log.
std::string PartInput(const ResourceList& list, const std::vector<size_t>& part);

}  // namespace contrib
