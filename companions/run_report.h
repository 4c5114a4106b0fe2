// The report of a companion's run: the outcomes of the list's lines that were checked, in one
// order whatever the number of workers that checked them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line_outcome.h"
#include "platform/base/instant.h"

namespace companions {

struct RunReport {
  std::string input;                        // the list as lapsewatch's report names it
  platform::Instant now;                    // the time the report's statuses are read at
  std::vector<ExpiringResource> resources;  // in the companions' order (see ReportOf)
  std::vector<LineFailure> failures;        // by line, as lapsewatch logs them
};

// The report of `input`'s lines that were checked, read at `now`: resources with a known expiry
// by the date their report line shows, then by line number; after them those valid with unknown
// expiry, by line number. lapsewatch orders by the expiry instant, which its report lines do not
// show; the companions order by what they show, so that a resource's place depends on its line
// alone. Failed lines by line number.
RunReport ReportOf(std::string_view input, std::vector<LineOutcome> outcomes, const platform::Instant& now);

}  // namespace companions
