#include "driver.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check_line.h"
#include "core/flags.h"
#include "core/legal_tree.h"
#include "help.h"
#include "platform/base/context.h"
#include "platform/base/text.h"
#include "platform/system/file.h"
#include "platform/system/flag_set.h"
#include "platform/system/line_reader.h"
#include "platform/system/log.h"
#include "platform/system/standard_output.h"
#include "report.h"
#include "settings.h"
#include "version.h"

namespace {

// Reads the resource list line by line, checking each resource line in turn.
std::vector<ExpiringResource> CheckAll(int fd, const std::string& name) {
  const platform::Context ctx = platform::Context::Background();
  std::vector<ExpiringResource> results;
  platform::LineReader reader(fd, name);
  int line_number = 0;
  for (;;) {
    auto line = reader.Next();
    if (line && line->end) break;
    ++line_number;
    if (!line) platform::Fatal(line.error().message);
    if (line->too_long) platform::Fatal("line " + std::to_string(line_number) + " is too long");
    const std::string text(platform::TrimSpace(line->text));
    if (text.empty() || text.front() == '#') continue;
    auto checked = CheckLine(ctx, line_number, text);
    if (!checked) {
      platform::Log(checked.error().message);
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
  std::string input(settings::kDefaultInput);
  flags.StringVar(&input, "input", "path to text file listing resources to check (hypen for stdin).");

  auto notices = core::EmbeddedLegalSubtree("legal-notices");
  if (!notices) platform::Fatal(notices.error().message);

  static core::Flags shell;  // the options stay bound to it for the whole process
  shell.Version = std::string(settings::kVersion);
  shell.LegalNotices = *notices;
  shell.Usage = std::string(HelpText());
  if (auto set = shell.Set(flags); !set) platform::Fatal(set.error().message);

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
