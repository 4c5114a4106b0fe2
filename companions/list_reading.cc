#include "companions/list_reading.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

#include "core/config.h"
#include "core/flags.h"
#include "core/legal_tree.h"
#include "options.h"
#include "platform/system/file.h"
#include "platform/system/flag_set.h"
#include "platform/system/log.h"

namespace companions {
namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The input lapsewatch would read for `request`, decided by lapsewatch's own options and
// configuration file reader; else why its start-up would not get as far as reading a list: the
// error it logs, or an empty text for a standard action (help, version, legal notices).
std::expected<std::string, std::string> ResolveInput(const RunRequest& request) {
  platform::FlagSet flags("lapsewatch", platform::ErrorHandling::kContinueOnError);
  // lapsewatch's own options, so that a configuration file may name any of them as it may for
  // lapsewatch; the standard actions are never performed here.
  static const core::LegalTree kNoNotices{std::span<const core::TreeEntry>()};
  core::Flags shell;
  shell.Version = "-";
  shell.LegalNotices = &kNoNotices;
  std::string input;
  (void)RegisterOptions(flags, input, shell);
  std::vector<std::string> args;
  if (request.input) args.insert(args.end(), {"-input", *request.input});
  if (request.config) args.insert(args.end(), {"-config", *request.config});
  // Never fails: each option takes the next argument as its value, whatever it is.
  (void)flags.Parse(args);
  if (auto applied = core::ApplyConfigFlag(flags, "config"); !applied) {
    return std::unexpected(platform::LogText(core::ToError(applied.error()).message));
  }
  for (const char* action : {"help", "version", "legal"}) {
    if (flags.Lookup(action)->value == "true") return std::unexpected(std::string());
  }
  return input;
}

// All of standard input, waiting for it no longer than `deadline`; nullopt when it passed.
platform::Result<std::optional<std::string>> ReadStandardInput(Deadline deadline) {
  std::string data;
  char buffer[65536];
  for (;;) {
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        return std::unexpected(platform::SystemError("read", "/dev/stdin", errno));
      }
      if (ready <= 0) continue;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(platform::SystemError("read", "/dev/stdin", errno));
    }
    if (n == 0) return data;
    if (data.size() + static_cast<size_t>(n) > kMaxStandardInput) {
      return platform::Fail("read /dev/stdin: larger than 64 MiB");
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

// The bytes of `data` behind a descriptor, for the line reader.
platform::Result<platform::UniqueFd> InMemoryFile(const std::string& data) {
  platform::UniqueFd fd(::memfd_create("list", MFD_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(platform::SystemError("memfd_create", "list", errno));
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::SystemError("write", "list", errno));
    done += static_cast<size_t>(n);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(platform::SystemError("seek", "list", errno));
  }
  return fd;
}

// The resource lines, read as lapsewatch reads them; else the error lapsewatch would stop with.
std::expected<std::vector<ResourceLine>, std::string> ReadLines(int fd, const std::string& name) {
  std::vector<ResourceLine> lines;
  ResourceListReader reader(fd, name);
  for (;;) {
    auto line = reader.Next();
    if (!line) return std::unexpected(platform::LogText(line.error().message));
    if (!*line) return lines;
    lines.push_back(std::move(**line));
  }
}

// The reading of a list: its lines, or where lapsewatch would stop.
ListReading ReadingOf(std::expected<std::vector<ResourceLine>, std::string> lines, const std::string& input) {
  ListReading reading;
  if (lines) {
    reading.list = ResourceList{input, std::move(*lines)};
  } else {
    reading.stop_reason = std::move(lines.error());
  }
  return reading;
}

}  // namespace

platform::Result<ListReading> ReadResourceList(const RunRequest& request, Deadline deadline) {
  const auto input = ResolveInput(request);
  if (!input) {
    ListReading reading;
    reading.stop_reason = input.error();
    return reading;
  }
  if (*input == "-") {
    auto data = ReadStandardInput(deadline);
    if (!data) return std::unexpected(data.error());
    if (!*data) {
      ListReading reading;
      reading.timed_out = true;
      return reading;
    }
    auto fd = InMemoryFile(**data);
    if (!fd) return std::unexpected(fd.error());
    return ReadingOf(ReadLines(fd->get(), "/dev/stdin"), *input);
  }
  auto file = platform::OpenForReading(*input);
  if (!file) {
    ListReading reading;
    reading.stop_reason = platform::LogText(file.error().message);
    return reading;
  }
  return ReadingOf(ReadLines(file->get(), *input), *input);
}

}  // namespace companions
