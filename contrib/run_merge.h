// The report of a companion's run, made of the outcomes of the list's lines, in one order
// whatever the number of workers that checked them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "contrib/lapsewatch_run.h"
#include "expiring_resource.h"
#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace contrib {

// The companions' order of a report: resources with a known expiry by date, then by line number;
// after them those valid with unknown expiry, by line number. lapsewatch orders by the expiry
// instant, which its report lines do not show; the companions order by what they show, so that
// a resource's place depends on its line alone. Line errors by line number, as lapsewatch logs
// them.
void OrderReport(RunReport& report);

// The outcome of one line: the resource, or the message lapsewatch logs for it (see CheckLine).
using LineOutcome = platform::Result<ExpiringResource>;

// The report of `input`'s lines that were checked, in the order above: every resource as its
// lapsewatch report line reads back (written by lapsewatch's report writer at `clock`, so that
// the date, the escaped name and the status are lapsewatch's own), every failed line as
// lapsewatch's log shows its message.
RunReport ReportOf(std::string_view input, std::vector<LineOutcome> outcomes,
                   const platform::Clock& clock = platform::Now);

}  // namespace contrib
