// The files built into the program: generated at build time from the source tree's
// legal-notices directory (cmake/EmbedFiles.cmake), so nothing is read from disk at run time.
#pragma once

#include <span>

#include "core/legal_tree.h"

namespace core {

// Every embedded file and directory, with paths relative to the source tree's src directory
// ("legal-notices/LICENSE.txt").
std::span<const TreeEntry> EmbeddedFiles();

}  // namespace core
