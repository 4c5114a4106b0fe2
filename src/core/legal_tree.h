// The read-only tree of legal notice files built into the program.
#pragma once

namespace core {

// Declared only for now: the built-in notice tree and its printing arrive with the legal notices.
struct LegalTree;

}  // namespace core
