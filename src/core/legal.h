// Printing the legal notices built into the program.
#pragma once

#include <cstdio>

#include "core/legal_tree.h"
#include "platform/base/error.h"

namespace core {

// Writes every file of `tree` to `out`, depth first in byte order of the names, each as
// "# <path>\n\n", its content and "\n". A failed write or open ends the walk with its error; a
// directory that cannot be listed is passed over.
platform::Status WriteLegal(std::FILE* out, const LegalTree& tree);

}  // namespace core
