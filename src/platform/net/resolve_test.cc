/*
 * Checks that Resolve takes addresses without a lookup, passes a lookup's error on and gives up on
 * a stuck lookup at the deadline. Lookups written here replace the system's resolver, except for
 * "localhost", which goes through the real one.
 */
#include "platform/net/resolve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Texts(const std::vector<SocketAddress>& addresses) {
  std::vector<std::string> out;
  for (const SocketAddress& a : addresses) out.push_back(a.Text());
  return out;
}

TEST(Resolve, AddressesAreTakenAsTheyAreAndLocalhostIsLookedUp) {
  // Fails the test if it is called at all, which proves that an address starts no lookup.
  const Lookup never = [](const std::string& host, uint16_t) -> Result<std::vector<SocketAddress>> {
    ADD_FAILURE() << "looked up " << host;
    return Fail("no lookup expected");
  };
  const Context ctx = Context::Background();
  EXPECT_EQ(Texts(Resolve(ctx, "127.0.0.1", 443, never).value()), std::vector<std::string>{"127.0.0.1:443"});
  EXPECT_EQ(Texts(Resolve(ctx, "::1", 5432, never).value()), std::vector<std::string>{"[::1]:5432"});
  EXPECT_TRUE(IsIpAddress("192.0.2.7") && IsIpAddress("2001:db8::1"));
  EXPECT_FALSE(IsIpAddress("localhost") || IsIpAddress("127.1") || IsIpAddress("[::1]") || IsIpAddress(""));

  const auto local = Resolve(ctx.WithTimeout(5s), "localhost", 25);
  ASSERT_TRUE(local.has_value()) << local.error().message;
  // Either loopback address will do, since which ones "localhost" has depends on the system.
  for (const std::string& text : Texts(*local)) EXPECT_TRUE(text == "127.0.0.1:25" || text == "[::1]:25") << text;
}

TEST(Resolve, TheLookupsErrorIsPassedOn) {
  const Lookup failing = [](const std::string& host, uint16_t) -> Result<std::vector<SocketAddress>> {
    return Fail("dial tcp: lookup " + host + ": could not resolve host");
  };
  const auto r = Resolve(Context::Background().WithTimeout(5s), "mail.example.test", 25, failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "dial tcp: lookup mail.example.test: could not resolve host");
}

// A resolver that never answers: the call ends at its deadline, and the lookup left behind ends
// later without touching what the call had (the sanitizer build would see it).
TEST(Resolve, AResolverThatNeverAnswersIsLeftBehindAtTheDeadline) {
  // Holds the lookups back until the test opens it, and counts those that have ended.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> finished{0};
  };
  auto gate = std::make_shared<Gate>();
  // Captures the shared pointer by value, so a lookup left behind keeps the gate alive however
  // long it runs.
  const Lookup stuck = [gate](const std::string&, uint16_t port) -> Result<std::vector<SocketAddress>> {
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->open; });
    // Given an address, this inner call needs no further thread; it yields a real result to store
    // after the caller has left.
    auto addresses = Resolve(Context::Background(), "127.0.0.1", port);
    ++gate->finished;
    return addresses;
  };
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = Resolve(Context::Background().WithTimeout(200ms), "stuck.example.test", 443, stuck);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, kDeadlineExceeded);
    // The lower bound shows that the call waited for its deadline and did not fail early.
    EXPECT_GE(elapsed, 200ms);
    EXPECT_LT(elapsed, 200ms + testing_support::Allowance(300ms));
  }
  {
    // Opened under the mutex, so a lookup cannot test the flag, miss the change and then sleep
    // through the notification.
    const std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  // The threads are detached and cannot be joined, so the test polls the count, for about 200
  // times 10 ms, or 2 seconds, at most. Three are expected, one left behind by each round above.
  for (int i = 0; i < 200 && gate->finished < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gate->finished, 3);
}

}  // namespace
}  // namespace platform
