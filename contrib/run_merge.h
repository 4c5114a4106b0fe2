// Merging the reports of lapsewatch processes that checked parts of one list into the report of
// the whole list, in one order whatever the parts were.
#pragma once

#include <string_view>
#include <vector>

#include "contrib/lapsewatch_run.h"

namespace contrib {

// The companions' order of a report: resources with a known expiry by date, then by line number;
// after them those valid with unknown expiry, by line number. lapsewatch orders by the expiry
// instant, which its report lines do not show, so the instant order of two resources of one date
// checked by different processes cannot be recovered; this order is the same for one process
// and for any number of parts. Line errors by line number, as one run logs them.
void OrderReport(RunReport& report);

// One report of the parts' reports, each line naming the list as `input`, in the order above.
RunReport MergeReports(std::vector<RunReport> parts, std::string_view input);

}  // namespace contrib
