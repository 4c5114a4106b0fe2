/*
 * Writes each message to standard error as one stamped line, with LogText doing the escaping;
 * Fatal logs the same way and then ends the process.
 */
#include "platform/system/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/text.h"

namespace platform {

void Log(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += LogText(message);
  line += '\n';
  // One write per line, so lines from a run never interleave half-way.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string LogText(std::string_view message) {
  // Drops one line feed only: of "a\n\n" the first remains and is escaped.
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string text;
  AppendEscaped(text, message);
  return text;
}

void Fatal(std::string_view message) {
  Log(message);
  // _Exit need not flush stdio buffers, so pending standard output could be lost without this.
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace platform
