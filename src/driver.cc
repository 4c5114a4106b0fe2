#include "driver.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/legal_tree.h"
#include "help.h"
#include "lapsewatch.h"
#include "platform/base/context.h"
#include "platform/system/file.h"
#include "platform/system/flag_set.h"
#include "platform/system/log.h"
#include "platform/system/standard_output.h"
#include "options.h"
#include "report.h"
#include "resource_list.h"
#include "settings.h"
#include "version.h"

namespace {

// Reads the resource list line by line, checking each resource line in turn.
std::vector<ExpiringResource> CheckAll(int fd, const std::string& name) {
  const platform::Context ctx = platform::Context::Background();
  std::vector<ExpiringResource> results;
  ResourceListReader reader(fd, name);
  for (;;) {
    auto line = reader.Next();
    if (!line) platform::Fatal(line.error().message);
    if (!*line) break;
    LineOutcome checked = CheckLine(ctx, (*line)->number, (*line)->text);
    if (!checked) {
      platform::Log(checked.error().LogMessage());
      continue;
    }
    results.push_back(std::move(*checked));
  }
  return results;
}

}  // namespace

int RunLapsewatch(int argc, char** argv) {
  platform::FlagSet& flags = platform::CommandLine();
  flags.SetName(platform::ProgramName(argc, argv));
  auto notices = core::EmbeddedLegalSubtree("legal-notices");
  if (!notices) platform::Fatal(notices.error().message);

  static core::Flags shell;  // the options stay bound to it for the whole process
  shell.Version = std::string(settings::kVersion);
  shell.LegalNotices = *notices;
  shell.Usage = std::string(HelpText());
  std::string input;
  if (auto set = RegisterOptions(flags, input, shell); !set) platform::Fatal(set.error().message);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  (void)flags.Parse(args);
  if (auto handled = shell.Handle(flags); !handled) platform::Fatal(handled.error().message);

  std::vector<ExpiringResource> results;
  if (input == "-") {
    results = CheckAll(STDIN_FILENO, "/dev/stdin");
  } else {
    auto file = platform::OpenForReading(input);
    if (!file) {
      flags.Usage()();
      platform::Fatal(file.error().message);
    }
    results = CheckAll(file->get(), input);
  }
  // A report that does not reach its reader is a failed run, not a normal one.
  if (auto written = platform::WriteStandardOutput(FormatReport(results, input)); !written) {
    platform::EndUndelivered(written.error(), 1);
  }
  return 0;
}
