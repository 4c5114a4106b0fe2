// The configuration file applier over a descriptor. The first input byte picks whether a command
// line was parsed before (it set -input to "cmd"); the rest is the file. Checked: the command
// line's value wins, a file read through a pipe in small pieces applies exactly as one read from a
// single file, error line numbers name a line of the file, and every value comes from the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "core/config.h"
#include "fuzz_support.h"
#include "platform/system/flag_set.h"

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

struct Outcome {
  std::string input = "lapsewatch.txt";
  std::string config;
  bool version = false;
  std::string error;
  int line = 0;
};

// Applies `file` to a fresh option set, read from `fd`.
Outcome Apply(int fd, bool command_line) {
  Outcome o;
  platform::FlagSet flags("lapsewatch", platform::ErrorHandling::kContinueOnError);
  flags.SetOutput(Sink());
  flags.SetExitFunction([](int) {});
  flags.StringVar(&o.input, "input", "list");
  flags.StringVar(&o.config, "config", "config");
  flags.BoolVar(&o.version, "v", "version");
  if (command_line) fuzz::Check(flags.Parse({"-input=cmd"}).has_value(), "the command line parses");
  const core::ConfigStatus status = core::ApplyConfig(flags, fd);
  if (!status) {
    o.error = core::ToError(status.error()).message;
    if (const auto* config_error = std::get_if<core::ConfigError>(&status.error())) o.line = config_error->Line;
    fuzz::Check(!o.error.empty(), "a failure has a message");
  }
  return o;
}

int FileWith(std::string_view text) {
  const int fd = memfd_create("config", MFD_CLOEXEC);
  if (fd < 0) fuzz::Fail("memfd_create");
  fuzz::Check(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "write");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// A pipe holding the text written in pieces of `piece` bytes (so reads return short counts).
int PipeWith(std::string_view text, size_t piece) {
  int fds[2];
  if (pipe(fds) != 0) fuzz::Fail("pipe");
  for (size_t i = 0; i < text.size(); i += piece) {
    const std::string_view part = text.substr(i, piece);
    fuzz::Check(write(fds[1], part.data(), part.size()) == static_cast<ssize_t>(part.size()), "write");
  }
  close(fds[1]);
  return fds[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool command_line = data[0] & 1;
  const size_t piece = 1 + (data[0] >> 1);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const int file = FileWith(text);
  const Outcome from_file = Apply(file, command_line);
  close(file);

  if (command_line) fuzz::Check(from_file.input == "cmd", "the command line's value wins");
  if (!from_file.error.empty() && from_file.line != 0) {
    size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    fuzz::Check(from_file.line >= 1 && static_cast<size_t>(from_file.line) <= lines,
                "an error names a line of the file");
    fuzz::Check(from_file.error.starts_with("missing equals: "), "the applier's own error is a missing equals");
  }
  for (const std::string& value : {from_file.input, from_file.config}) {
    fuzz::Check(value == "lapsewatch.txt" || value == "cmd" || value.empty() ||
                    text.find(value) != std::string_view::npos,
                "every value comes from the file");
  }

  // A pipe's short reads must not change what the file means (its buffer holds 64 KiB).
  if (text.size() <= 60000) {
    const int pipe = PipeWith(text, piece);
    const Outcome from_pipe = Apply(pipe, command_line);
    close(pipe);
    fuzz::Check(from_pipe.input == from_file.input && from_pipe.config == from_file.config &&
                    from_pipe.version == from_file.version && from_pipe.error == from_file.error &&
                    from_pipe.line == from_file.line,
                "a file read in pieces applies the same");
  }
  return 0;
}
