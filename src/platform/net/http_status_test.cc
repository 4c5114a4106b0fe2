#include "platform/net/http_status.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HttpStatus, TableRowsAndGaps) {
  struct Case {
    int code;
    std::string_view text;
  };
  const Case cases[] = {
      {100, "Continue"},        {103, "Early Hints"},
      {200, "OK"},              {226, "IM Used"},
      {302, "Found"},           {304, "Not Modified"},
      {308, "Permanent Redirect"},
      {401, "Unauthorized"},    {404, "Not Found"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {416, "Requested Range Not Satisfiable"},
      {418, "I'm a teapot"},    {422, "Unprocessable Entity"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {510, "Not Extended"},    {511, "Network Authentication Required"},
      // Codes outside the table have no phrase.
      {306, ""}, {419, ""}, {420, ""}, {427, ""}, {509, ""}, {599, ""}, {0, ""}, {99, ""}, {600, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

TEST(HttpStatus, TableHoldsSixtyTwoCodes) {
  int known = 0;
  for (int code = 0; code < 1000; ++code) known += !StatusText(code).empty();
  EXPECT_EQ(known, 62);
}

}  // namespace
}  // namespace platform
