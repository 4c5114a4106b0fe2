// lapsewatch-textfile: checks a resource list as lapsewatch does and writes the report as
// Prometheus metrics to a file for the node exporter's textfile collector, replacing the file in
// one step.
#include <cstdio>
#include <string>
#include <vector>

#include "companions/atomic_file.h"
#include "companions/companion_options.h"
#include "companions/exposition.h"
#include "companions/check_list.h"
#include "platform/system/flag_set.h"
#include "platform/base/instant.h"
#include "platform/system/log.h"

namespace {

constexpr const char* kHelp =
    "Checks the resource list as lapsewatch does and writes the report as Prometheus\n"
    "metrics to the -output file, for the node exporter's textfile collector: one\n"
    "gauge per report line with the expiry date as Unix time, the number of failed\n"
    "lines and the time of the run. The file is written beside the target and renamed\n"
    "into place, so a collector never reads half of it. When the list cannot be\n"
    "checked, the file is left as it was and the exit status is 1. -input and -config\n"
    "name the list as they do for lapsewatch.\n"
    "\n"
    "With -j N, N lines are checked at a time, each worker taking the next line as\n"
    "soon as it is free; the metrics are the same as with one. With -t, a run that\n"
    "takes longer ends, with every process it started, and leaves the file as it was\n"
    "(exit status 1).\n";

}  // namespace

int main(int argc, char** argv) {
  platform::FlagSet flags(platform::ProgramName(argc, argv), platform::ErrorHandling::kExitOnError);
  std::string output;
  flags.StringVar(&output, "output", "Metrics `FILE` to replace, such as DIR/lapsewatch.prom.");
  const companions::CompanionOptions options(flags, "-output FILE [-j N] [-t SECONDS] [-input FILE] [-config FILE]", kHelp);

  // A bad option ends the process here with status 2, after its message and the usage.
  (void)flags.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (options.ShowHelpOrVersion(LAPSEWATCH_VERSION)) return 0;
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

  auto run = companions::CheckList(options.Request(), *limits);
  if (!run) platform::Fatal(run.error().message);
  // The lines that could not be checked stay visible in the scheduler's log.
  for (const LineFailure& failure : run->report.failures) platform::Log(failure.LogMessage());
  // Ends at once, without waiting for workers still held by a line.
  if (run->timed_out) platform::Fatal(run->timeout_note);

  const std::string metrics = companions::RenderMetrics(run->report, platform::Now().unix_seconds);
  if (auto written = companions::ReplaceFile(output, metrics); !written) {
    platform::Fatal(written.error().message);
  }
  return 0;
}
