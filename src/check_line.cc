/*
 * Runs one resource line through the lapsewatch check and shapes the outcome into either a
 * numbered resource or an error text quoting the line.
 */
#include "check_line.h"

#include <string>

#include "lapsewatch.h"

platform::Result<ExpiringResource> CheckLine(const platform::Context& ctx, int number, std::string_view line) {
  resource::CheckResult result = lapsewatch(ctx, line);
  if (result.error) {
    return platform::Fail("ERROR: [line " + std::to_string(number) + "] " + QuotedLogLine(line) + ": " +
                          result.error->message);
  }
  return ExpiringResource{number, std::move(result.name), result.expires};
}
