#include "contrib/lapsewatch_run.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/system/process.h"

namespace contrib {

platform::Result<std::string> FindLapsewatch() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string beside = (self.parent_path() / "lapsewatch").string();
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return platform::LookPath("lapsewatch");
}

RunReport ReadRun(std::string_view report, std::string_view standard_error) {
  RunReport run;
  while (!report.empty()) {
    const size_t feed = report.find('\n');
    std::string_view line = report.substr(0, feed);
    report.remove_prefix(feed == std::string_view::npos ? report.size() : feed + 1);
    auto parsed = ParseReportLine(line);
    if (parsed) {
      run.lines.push_back(std::move(*parsed));
    } else {
      run.unreadable_lines.emplace_back(line);
    }
  }
  run.log = ReadRunLog(standard_error);
  return run;
}

std::vector<std::string> Arguments(const RunRequest& request) {
  std::vector<std::string> args;
  if (request.config) args.insert(args.end(), {"-config", *request.config});
  if (request.input) args.insert(args.end(), {"-input", *request.input});
  return args;
}

platform::Result<LapsewatchEnd> RunLapsewatch(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const platform::RunToEndOptions& options) {
  auto end = platform::RunProcessToEnd(program, args, options);
  if (!end) return std::unexpected(end.error());
  LapsewatchEnd result;
  if (end->timed_out) {
    result.timed_out = true;
  } else if (!end->ended_by.empty()) {
    result.failure = "lapsewatch: " + end->ended_by;
  } else if (end->exit_status != 0) {
    result.failure = FailureReason(ReadRunLog(end->output.standard_error), end->exit_status);
  } else {
    result.report = ReadRun(end->output.standard_output, end->output.standard_error);
  }
  return result;
}

}  // namespace contrib
