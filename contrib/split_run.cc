#include "contrib/split_run.h"

#include <thread>
#include <vector>

#include "contrib/list_parts.h"
#include "contrib/resource_list.h"
#include "contrib/run_merge.h"

namespace contrib {
namespace {

using Clock = std::chrono::steady_clock;

std::string TimeoutNote(const RunLimits& limits, std::string_view what) {
  const auto seconds = limits.time_limit.value_or(std::chrono::seconds(0)).count();
  return "timed out after " + std::to_string(seconds) + " s, " + std::string(what);
}

// The outcome of one lapsewatch run as asked, for a list the companion could not split.
platform::Result<RunOutcome> RunAsAsked(const std::string& program, const RunRequest& request,
                                        const RunLimits& limits,
                                        platform::RunToEndOptions options) {
  auto end = RunLapsewatch(program, Arguments(request), options);
  if (!end) return std::unexpected(end.error());
  RunOutcome outcome;
  if (end->timed_out) {
    outcome.timed_out = true;
    outcome.timeout_note = TimeoutNote(limits, "every line left unchecked");
    return outcome;
  }
  if (!end->report) return platform::Fail(end->failure);
  outcome.report = std::move(*end->report);
  OrderReport(outcome.report);
  return outcome;
}

}  // namespace

platform::Result<RunOutcome> RunInParts(const std::string& program, const RunRequest& request,
                                        const RunLimits& limits) {
  std::optional<Clock::time_point> deadline;
  if (limits.time_limit) deadline = Clock::now() + *limits.time_limit;
  auto reading = ReadResourceList(request, deadline);
  if (!reading) return std::unexpected(reading.error());
  if (reading->timed_out) {
    RunOutcome outcome;
    outcome.timed_out = true;
    outcome.timeout_note = TimeoutNote(limits, "standard input still open");
    return outcome;
  }
  if (!reading->list) {
    return RunAsAsked(program, request, limits, {std::move(reading->standard_input), deadline});
  }
  const ResourceList& list = *reading->list;

  const auto parts = InterleavedParts(list.lines.size(), static_cast<size_t>(limits.parts));
  // absent: the part was never started, the time limit having passed while the list was read.
  std::vector<std::optional<platform::Result<LapsewatchEnd>>> ends(parts.size());
  // One thread per part, each waiting in the runner (which may be called from several threads
  // at once) for its lapsewatch: a waiting thread costs a small stack and no CPU.
  auto run_part = [&](size_t i) {
    if (deadline && Clock::now() >= *deadline) return;
    ends[i] = RunLapsewatch(program, {"-input", "-"}, {PartInput(list, parts[i]), deadline});
  };
  {
    std::vector<std::jthread> others;
    for (size_t i = 1; i < parts.size(); ++i) others.emplace_back(run_part, i);
    if (!parts.empty()) run_part(0);
  }

  RunOutcome outcome;
  std::vector<RunReport> reports;
  size_t unchecked = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (ends[i] && !*ends[i]) return std::unexpected(ends[i]->error());
    if (ends[i] && !(*ends[i])->timed_out) {
      LapsewatchEnd& end = **ends[i];
      if (!end.report) return platform::Fail(end.failure);
      reports.push_back(std::move(*end.report));
      continue;
    }
    outcome.timed_out = true;
    unchecked += parts[i].size();
  }
  outcome.report = MergeReports(std::move(reports), list.input);
  if (outcome.timed_out) {
    outcome.timeout_note = TimeoutNote(limits, std::to_string(unchecked) + " of " +
                                                   std::to_string(list.lines.size()) +
                                                   " lines left unchecked");
  }
  return outcome;
}

}  // namespace contrib
