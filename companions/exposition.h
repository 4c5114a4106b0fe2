// The Prometheus text exposition of a run, for the node exporter's textfile collector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "companions/run_report.h"

namespace companions {

// A label value as the text format writes it between double quotes: backslash, double quote
// and line feed escaped; a byte that is not part of valid UTF-8 becomes U+FFFD, since the format
// allows UTF-8 only; every other character stays as it is.
std::string EscapeLabelValue(std::string_view value);

// The metrics of one successful run that finished at `run_unix_seconds`:
//   lapsewatch_resource_expiry_timestamp_seconds{input,line,name}  00:00 UTC of the report's date;
//                                                                  also for a line that failed on
//                                                                  an expired certificate, named
//                                                                  as logged (quoted), at 00:00 UTC
//                                                                  of the certificate's end
//   lapsewatch_resource_expiry_unknown{input,line,name}            1 for "valid with unknown expiry"
// (names escaped as the report writes them, then as label values)
//   lapsewatch_line_failed{input,line,resource}                    1 for each line error; resource is
//                                                                  the line as logged: quoted, with
//                                                                  tokens and passwords redacted
//   lapsewatch_failed_lines                                        line errors
//   lapsewatch_last_run_timestamp_seconds
// each family with its HELP and TYPE lines, samples in report order.
std::string RenderMetrics(const RunReport& run, int64_t run_unix_seconds);

}  // namespace companions
