#include "contrib/split_run.h"

#include <atomic>
#include <thread>
#include <vector>

#include "contrib/list_parts.h"
#include "contrib/resource_list.h"
#include "contrib/run_merge.h"

namespace contrib {
namespace {

using Clock = std::chrono::steady_clock;

std::string TimeoutNote(const RunLimits& limits, std::string_view what) {
  return "timed out after " + std::to_string(limits.time_limit.value_or(std::chrono::seconds(0)).count()) +
         " s, " + std::string(what);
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
  std::vector<std::optional<platform::Result<LapsewatchEnd>>> ends(parts.size());
  std::atomic<size_t> next{0};
  // Each worker takes the next part that no one has taken; the runner is safe to call from
  // several threads, and a blocked call costs a thread, not a busy loop.
  auto work = [&] {
    for (size_t i = next++; i < parts.size(); i = next++) {
      if (deadline && Clock::now() >= *deadline) continue;
      ends[i] = RunLapsewatch(program, {"-input", "-"}, {PartInput(list, parts[i]), deadline});
    }
  };
  {
    std::vector<std::jthread> workers;
    for (size_t w = 1; w < std::min<size_t>(static_cast<size_t>(limits.parts), parts.size()); ++w) {
      workers.emplace_back(work);
    }
    work();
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
