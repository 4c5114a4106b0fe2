// lapsewatch-textfile: runs lapsewatch and writes its report as Prometheus metrics to a file for
// the node exporter's textfile collector, replacing the file in one step.
#include <cstdio>
#include <string>
#include <vector>

#include "contrib/atomic_file.h"
#include "contrib/companion_options.h"
#include "contrib/exposition.h"
#include "contrib/lapsewatch_run.h"
#include "platform/system/flag_set.h"
#include "platform/base/instant.h"
#include "platform/system/log.h"

namespace {

constexpr const char* kHelp =
    "Runs lapsewatch and writes its report as Prometheus metrics to the -output file,\n"
    "for the node exporter's textfile collector: one gauge per report line with the\n"
    "expiry date as Unix time, the number of failed lines and the time of the run.\n"
    "The file is written beside the target and renamed into place, so a collector\n"
    "never reads half of it. When lapsewatch fails, the file is left as it was and\n"
    "the exit status is 1. -input and -config are passed to lapsewatch as they are.\n"
    "\n"
    "With -j N the list is read once and checked in N parts side by side, each by a\n"
    "lapsewatch of its own; the metrics are the same as with one. With -t, a run\n"
    "that takes longer ends, with every lapsewatch it started, and leaves the file as\n"
    "it was (exit status 1).\n";

}  // namespace

// Every option is checked before lapsewatch is looked up, and the metrics file is touched last, so
// a failure on the way leaves the old file in place. Bad usage gives status 2, a failed run status
// 1.
int main(int argc, char** argv) {
  platform::FlagSet flags(platform::ProgramName(argc, argv), platform::ErrorHandling::kExitOnError);
  std::string output;
  flags.StringVar(&output, "output", "Metrics `FILE` to replace, such as DIR/lapsewatch.prom.");
  // Must be constructed before Parse, since it is handed the flag set and its values are read
  // after parsing.
  const contrib::CompanionOptions options(flags, "-output FILE [-j N] [-t SECONDS] [-input FILE] [-config FILE]", kHelp);

  // A bad option ends the process here with status 2, after its message and the usage.
  (void)flags.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  // Comes before the checks below, so asking for help succeeds even without -output.
  if (options.ShowHelpOrVersion(LAPSEWATCH_VERSION)) return 0;
  // An error here is held back until the stray argument and -output checks have passed, as only
  // the first problem is reported.
  auto limits = options.Limits();
  std::string usage_error;
  if (!flags.Args().empty()) {
    usage_error = "unexpected argument: " + flags.Args()[0];
  } else if (output.empty()) {
    usage_error = "-output is required";
  } else if (!limits) {
    usage_error = limits.error().message;
  }
  if (!usage_error.empty()) {
    std::fprintf(flags.Output(), "%s\n", usage_error.c_str());
    flags.Usage()();
    return 2;
  }

  auto program = contrib::FindLapsewatch();
  if (!program) platform::Fatal(program.error().message);
  // Dereferencing limits is valid here because a failed result has already returned 2 above.
  auto run = contrib::RunInParts(*program, options.Request(), *limits);
  if (!run) platform::Fatal(run.error().message);
  // The lines lapsewatch could not check stay visible in the scheduler's log.
  for (const std::string& error : run->report.log.line_errors) platform::Log(error);
  // A timed-out run still counts as a successful result with a partial report, so it needs this
  // check of its own. Written out, that report would drop the unchecked lines' gauges, say 340 of
  // 1020. The errors are logged first because Fatal ends the process.
  if (run->timed_out) platform::Fatal(run->timeout_note);

  // The time is taken after the run has finished, and the whole text is built before the file is
  // replaced.
  const std::string metrics = contrib::RenderMetrics(run->report, platform::Now().unix_seconds);
  if (auto written = contrib::ReplaceFile(output, metrics); !written) {
    platform::Fatal(written.error().message);
  }
  return 0;
}
