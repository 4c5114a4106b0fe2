#include "companions/check_list.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "companions/list_reading.h"
#include "companions/worker_pool.h"
#include "lapsewatch.h"
#include "platform/net/http_client.h"
#include "platform/system/child_groups.h"

namespace companions {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors one worker may hold at once: a connection or two (a proxy's, a kept-alive one) and
// git's pipes and process descriptor.
constexpr rlim_t kDescriptorsPerWorker = 8;
constexpr rlim_t kDescriptorsBesides = 64;

std::string TimeoutNote(const RunLimits& limits, std::string_view what) {
  const auto seconds = limits.time_limit.value_or(std::chrono::seconds(0)).count();
  return "timed out after " + std::to_string(seconds) + " s, " + std::string(what);
}

// Raises the soft limit on open descriptors, up to the hard one, to what `workers` may hold
// together; the usual soft limit of 1,024 would not do for the most workers.
void AllowDescriptorsFor(size_t workers) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = kDescriptorsBesides + kDescriptorsPerWorker * workers;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

platform::Result<RunOutcome> CheckList(const RunRequest& request, const RunLimits& limits) {
  std::optional<Clock::time_point> deadline;
  if (limits.time_limit) deadline = Clock::now() + *limits.time_limit;
  auto reading = ReadResourceList(request, deadline);
  if (!reading) return std::unexpected(reading.error());
  RunOutcome outcome;
  if (reading->timed_out) {
    outcome.timed_out = true;
    outcome.timeout_note = TimeoutNote(limits, "standard input still open");
    return outcome;
  }
  if (!reading->list) {
    if (!reading->stop_reason.empty()) return platform::Fail(reading->stop_reason);
    return outcome;
  }
  // Shared with the workers, which may outlive this call.
  const auto list = std::make_shared<const ResourceList>(std::move(*reading->list));
  const size_t lines = list->lines.size();
  const size_t workers = std::min(lines, static_cast<size_t>(std::max(limits.workers, 1)));
  // One worker is the only thread that makes requests, and sets libcurl up at its first one.
  if (workers > 1) {
    platform::InitHttpForThreads(static_cast<int>(workers));
    AllowDescriptorsFor(workers);
  }
  auto pool = WorkerPool<LineOutcome>::Start(lines, workers, [list](size_t i) {
    const ResourceLine& line = list->lines[i];
    return CheckLine(platform::Context::Background(), line.number, line.text);
  });
  if (!pool) return std::unexpected(pool.error());
  std::vector<std::optional<LineOutcome>> checked = (*pool)->Collect(deadline);

  std::vector<LineOutcome> outcomes;
  size_t unchecked = 0;
  for (std::optional<LineOutcome>& line : checked) {
    if (line) {
      outcomes.push_back(std::move(*line));
    } else {
      ++unchecked;
    }
  }
  if (unchecked > 0) {
    // At once: nothing that a worker started may outlive the run.
    platform::EndEveryChildGroup();
    outcome.timed_out = true;
    outcome.timeout_note = TimeoutNote(limits, std::to_string(unchecked) + " of " + std::to_string(lines) +
                                                   " lines left unchecked");
  }
  outcome.report = ReportOf(list->input, std::move(outcomes), platform::Now());
  return outcome;
}

void EndWithoutWaiting(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace companions
