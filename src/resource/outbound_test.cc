// What every request of the checks shares, as the log shows it.
#include "resource/outbound.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/http_test_env.h"
#include "testing/http_test_server.h"

namespace resource {
namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

// Real status lines, each with a reason phrase of the server's own, which never shows: the
// phrase comes from the client's table, in its older wording where the registry has changed it
// (413, 414, 416), and a code outside the table has none.
TEST(SendGet, StatusOutside2xxFailsWithThePhraseOfTheTable) {
  testing_support::ThreadClientOverride shared{platform::HttpClientOptions{}};
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    Reply reply;
    reply.status = std::stoi(r.target.substr(1));
    reply.reason = "Server's Own Words";
    reply.body = "body";
    return reply;
  });
  const struct {
    int status;
    std::string error;  // empty: the response comes back
  } cases[] = {
      {200, ""},
      {204, ""},
      {226, ""},
      {299, ""},
      {300, "get failed: Multiple Choices (300)"},
      {302, "get failed: Found (302)"},  // no Location: the final response
      {304, "get failed: Not Modified (304)"},
      {306, "get failed:  (306)"},
      {308, "get failed: Permanent Redirect (308)"},
      {401, "get failed: Unauthorized (401)"},
      {404, "get failed: Not Found (404)"},
      {413, "get failed: Request Entity Too Large (413)"},
      {414, "get failed: Request URI Too Long (414)"},
      {416, "get failed: Requested Range Not Satisfiable (416)"},
      {418, "get failed: I'm a teapot (418)"},
      {419, "get failed:  (419)"},
      {420, "get failed:  (420)"},
      {422, "get failed: Unprocessable Entity (422)"},
      {427, "get failed:  (427)"},
      {451, "get failed: Unavailable For Legal Reasons (451)"},
      {500, "get failed: Internal Server Error (500)"},
      {509, "get failed:  (509)"},
      {510, "get failed: Not Extended (510)"},
      {511, "get failed: Network Authentication Required (511)"},
      {599, "get failed:  (599)"},
  };
  for (const auto& c : cases) {
    auto response = SendGet(platform::Context::Background(), server.Url("/" + std::to_string(c.status)));
    if (c.error.empty()) {
      ASSERT_TRUE(response.has_value()) << c.status << ": " << response.error().message;
      EXPECT_EQ(response->status(), c.status);
    } else {
      ASSERT_FALSE(response.has_value()) << c.status;
      EXPECT_EQ(response.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace resource
