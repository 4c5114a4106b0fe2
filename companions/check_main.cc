// lapsewatch-check: checks a resource list as lapsewatch does and reports the soonest expiry in
// the plugin convention of Nagios and Icinga (exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
#include <cstdio>
#include <string>
#include <vector>

#include "companions/plugin_output.h"
#include "companions/companion_options.h"
#include "companions/check_list.h"
#include "platform/system/flag_set.h"
#include "platform/base/instant.h"
#include "platform/system/standard_output.h"

namespace {

// The usage prints this text as it stands after the option listing, so each line carries its own
// line feed, the last included.
constexpr const char* kHelp =
    "Checks the resource list as lapsewatch does and prints one status line with\n"
    "performance data, in the plugin convention of Nagios and Icinga. A resource that\n"
    "expires in fewer than -c days, or has expired, is CRITICAL; one that expires in\n"
    "fewer than -w days is WARNING. Days are counted from today's local date to the\n"
    "expiry date of the report. A line that could not be checked makes the result at\n"
    "least WARNING. -input and -config name the list as they do for lapsewatch.\n"
    "\n"
    "With -j N, N lines are checked at a time, each worker taking the next line as\n"
    "soon as it is free; the result is the same as with one. With -t, a run that\n"
    "takes longer ends, with every process it started: UNKNOWN (CRITICAL when a\n"
    "finished line is), saying how many lines were left unchecked.\n"
    "\n"
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (the list could not be\n"
    "checked, or a bad option).\n";

// The plugin's output is its result: when it cannot be written, the result is UNKNOWN.
int Finish(const companions::PluginOutput& output) {
  if (auto written = platform::WriteStandardOutput(output.text); !written) {
    platform::EndUndelivered(written.error(), static_cast<int>(companions::State::kUnknown));
  }
  return static_cast<int>(output.state);
}

}  // namespace

// Except for help and version, each return goes through Finish, so a monitoring system gets a
// status line on standard output even for a bad option. No line of the list is checked until every
// option value has been accepted.
int main(int argc, char** argv) {
  platform::FlagSet flags(platform::ProgramName(argc, argv), platform::ErrorHandling::kContinueOnError);
  // Kept as text so that ParseDays can refuse a bad value and the message can name its option.
  std::string warning = "30", critical = "7";
  flags.StringVar(&warning, "w", "Warning threshold in `DAYS` left.");
  flags.StringVar(&critical, "c", "Critical threshold in `DAYS` left.");
  const companions::CompanionOptions options(flags, "[-w DAYS] [-c DAYS] [-j N] [-t SECONDS] [-input FILE] [-config FILE]", kHelp);

  // An option error has written its message and the usage on standard error already.
  auto parsed = flags.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!parsed) return Finish(companions::Unknown(parsed.error().message));
  // Asked before the arguments and values are looked at, so -help beside a bad -w value still
  // shows the usage and ends with 0.
  if (options.ShowHelpOrVersion(LAPSEWATCH_VERSION)) return 0;
  if (!flags.Args().empty()) {
    std::fprintf(flags.Output(), "unexpected argument: %s\n", flags.Args()[0].c_str());
    flags.Usage()();
    return Finish(companions::Unknown("unexpected argument: " + flags.Args()[0]));
  }
  companions::Thresholds thresholds;
  platform::Status valid;
  // The chain stops at the first bad value, in the order -j, -t, -w, -c, and leaves its error in
  // valid, so one message is shown at a time.
  auto limits = options.Limits();
  if (!limits) {
    valid = std::unexpected(limits.error());
  } else if (auto w = companions::ParseDays(warning); !w) {
    valid = std::unexpected(platform::Error{"-w: " + w.error().message});
  } else if (auto c = companions::ParseDays(critical); !c) {
    valid = std::unexpected(platform::Error{"-c: " + c.error().message});
  } else {
    // w and c were declared in the conditions above and are still in scope here, where both hold
    // values.
    thresholds = {*w, *c};
    valid = companions::ValidateThresholds(thresholds);
  }
  if (!valid) {
    std::fprintf(flags.Output(), "%s\n", valid.error().message.c_str());
    flags.Usage()();
    return Finish(companions::Unknown(valid.error().message));
  }

  // Limits that failed have returned above, so *limits holds a value.
  auto run = companions::CheckList(options.Request(), *limits);
  if (!run) return Finish(companions::Unknown(run.error().message));

  // The date is taken after the run, so a run that passes midnight counts days from the date on
  // which it ended.
  const platform::CivilTime now = platform::ToCivil(platform::Now());
  // The result is written before the process may end below, where EndWithoutWaiting runs no
  // destructors.
  const int status = Finish(companions::Evaluate(*run, companions::Date{now.year, now.month, now.day}, thresholds));
  // Workers still held by a line are not waited for.
  if (run->timed_out) companions::EndWithoutWaiting(status);
  return status;
}
