// The program's help text, shown after the options listing by the usage.
#pragma once

#include <string_view>

// A Markdown document, printed as it stands: prose wrapped to 80 columns, ending with a line feed.
std::string_view HelpText();
