#include "platform/net/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/cert/der.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/pem.h"
#include "platform/net/http_client.h"
#include "testing/connect_proxy.h"
#include "testing/run_binary.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/tls_front.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

OpenSslPtr<X509, X509_free> ParsePem(const std::string& pem) {
  const OpenSslPtr<BIO, BIO_free> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return OpenSslPtr<X509, X509_free>(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

// Whether the store gives `pem`'s certificate to a verification that asks for its subject.
bool Holds(const TrustStore& store, const std::string& pem) {
  auto cert = ParsePem(pem);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store.get(), nullptr, nullptr);
  STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(cert.get()));
  bool held = false;
  for (int i = 0; i < sk_X509_num(found); ++i) held = held || X509_cmp(sk_X509_value(found, i), cert.get()) == 0;
  sk_X509_pop_free(found, X509_free);
  X509_STORE_CTX_free(ctx);
  return held;
}

int CertificatesInStore(const TrustStore& store) {
  int n = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    n += X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)) != nullptr;
  }
  return n;
}

TEST(HttpTrustStore, FirstReadableFileAndEveryFileOfTheDirectories) {
  testing_support::TestCa a("A"), b("B"), c("C"), d("D");
  testing_support::TempDir dir;
  std::string file_a = dir.Write("a.pem", "bundle\n" + a.cert_pem());
  std::string file_b = dir.Write("b.pem", b.cert_pem());
  dir.Write("certs/any-name.txt", c.cert_pem() + a.cert_pem());  // a again: kept once
  dir.Write("certs/README", "not a certificate");
  dir.Write("more/d", d.cert_pem());

  TrustStoreSources sources{{dir.path() + "/missing.pem", file_a, file_b},
                            {dir.path() + "/certs", dir.path() + "/absent", dir.path() + "/more"}};
  TrustStore store = LoadTrustStore(sources);
  ASSERT_NE(store, nullptr);
  for (const auto* ca : {&a, &c, &d}) EXPECT_TRUE(Holds(store, ca->cert_pem()));
  EXPECT_FALSE(Holds(store, b.cert_pem()));  // in a later file of the list
  EXPECT_EQ(CertificatesInStore(store), 3);  // a once
  TrustStore empty = LoadTrustStore({{dir.path() + "/missing.pem"}, {}});
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(Holds(empty, a.cert_pem()));
}

TEST(HttpTrustStore, OtherBlocksAreSkippedAndACertificateThatDoesNotParseEndsItsFile) {
  testing_support::TestCa a("A"), b("B"), c("C");
  testing_support::TempDir dir;
  const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string broken = "-----BEGIN CERTIFICATE-----\nMIIBAAAA\n-----END CERTIFICATE-----\n";
  dir.Write("certs/1", key + a.cert_pem());
  dir.Write("certs/2", broken + b.cert_pem());
  std::string old_name = c.cert_pem();
  old_name.replace(old_name.find("BEGIN CERTIFICATE"), 17, "BEGIN X509 CERTIFICATE");
  old_name.replace(old_name.find("END CERTIFICATE"), 15, "END X509 CERTIFICATE");
  dir.Write("certs/3", old_name);
  // A certificate whose outer signature algorithm is broken: its subject is found when the file
  // is read, the certificate is found not to parse only when a verification asks for it.
  testing_support::TestCa e("E"), f("F");
  std::string late_broken = e.cert_pem();
  {
    std::string der = *FirstPemBlock(late_broken);
    der::Reader top(der);
    der::Reader parts(top.Next()->content);
    parts.Next();  // the TBSCertificate
    der[der.size() - parts.Remaining()] = 0x31;  // the signature algorithm's SEQUENCE made a SET
    const OpenSslPtr<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
    PEM_write_bio(out.get(), PEM_STRING_X509, "", reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    char* text = nullptr;
    late_broken.assign(text, static_cast<size_t>(BIO_get_mem_data(out.get(), &text)));
  }
  dir.Write("certs/4", late_broken + f.cert_pem());
  TrustStore store = LoadTrustStore({{}, {dir.path() + "/certs"}});
  EXPECT_TRUE(Holds(store, a.cert_pem()));
  EXPECT_FALSE(Holds(store, b.cert_pem()));
  EXPECT_TRUE(Holds(store, c.cert_pem()));
  EXPECT_FALSE(Holds(store, e.cert_pem()));
  EXPECT_TRUE(Holds(store, f.cert_pem()));
}

TEST(HttpTrustStore, EnvironmentReplacesTheSystemPlaces) {
  {
    testing_support::ScopedEnv file("SSL_CERT_FILE", std::nullopt);
    testing_support::ScopedEnv dirs("SSL_CERT_DIR", std::nullopt);
    TrustStoreSources sources = TrustStoreSources::FromProcess();
    ASSERT_EQ(sources.files.size(), 6u);
    EXPECT_EQ(sources.files[0], "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(sources.files[5], "/etc/ssl/cert.pem");
    EXPECT_EQ(sources.directories, (std::vector<std::string>{"/etc/ssl/certs", "/etc/pki/tls/certs"}));
  }
  testing_support::ScopedEnv file("SSL_CERT_FILE", "/x/ca.pem");
  testing_support::ScopedEnv dirs("SSL_CERT_DIR", "/d1:/d2");
  TrustStoreSources sources = TrustStoreSources::FromProcess();
  EXPECT_EQ(sources.files, std::vector<std::string>{"/x/ca.pem"});
  EXPECT_EQ(sources.directories, (std::vector<std::string>{"/d1", "/d2"}));
}

// Counts the files opened in the watched places (for a directory: the directory itself and the
// files in it), as the kernel reports them.
class OpenCounter {
 public:
  explicit OpenCounter(const std::vector<std::string>& paths) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& path : paths) EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenCounter() { close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens since the last call.
  int Take() {
    int opens = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        opens += (event->mask & IN_OPEN) != 0;
        p += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

Reply Ok() { return Reply{}; }

std::string Fetch(HttpClient& client, const std::string& url) {
  auto response = client.Get(Context::Background().WithTimeout(5s), url, {{"User-Agent", "t"}});
  if (!response) return response.error().message;
  if (response->VerifiedChains().size() != 1) return "no verified chain";
  return "verified";
}

TEST(SharedTrustStore, ReadOnceForEveryConnectionOfTheProcess) {
  testing_support::TestCa ca("bundle CA"), other("directory CA"), stranger("stranger CA");
  testing_support::TempDir dir;
  std::string bundle = dir.Write("bundle.pem", ca.cert_pem());
  dir.Write("anchors/other.pem", other.cert_pem());
  OpenCounter opens({bundle, dir.path() + "/anchors"});
  HttpClientOptions options;
  options.trust_store = {{bundle}, {dir.path() + "/anchors"}};
  HttpClient client(options);

  // Each server closes every connection, so every request makes a new one and verifies it.
  HttpTestServer by_ca({ca.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  HttpTestServer by_other({other.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  HttpTestServer by_stranger({stranger.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  const std::string refused = "Get \"" + by_stranger.Url() +
                              "\": tls: failed to verify certificate: x509: certificate signed by unknown authority";
  EXPECT_EQ(Fetch(client, by_ca.Url()), "verified");
  const int first = opens.Take();
  EXPECT_GE(first, 2);  // the bundle and the directory's file at least
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(Fetch(client, by_ca.Url()), "verified");
    EXPECT_EQ(Fetch(client, by_other.Url()), "verified");
    EXPECT_EQ(Fetch(client, by_stranger.Url()), refused);
  }
  EXPECT_EQ(opens.Take(), 0);
  EXPECT_EQ(by_ca.handshakes(), 16);
  EXPECT_EQ(by_other.handshakes(), 15);
  EXPECT_EQ(by_ca.resumed_handshakes() + by_other.resumed_handshakes(), 0);

  // A second client with the same sources shares the store, from another thread too: nothing
  // is read again. Other sources are read once for themselves.
  std::string second_result;
  std::thread([&] {
    HttpClient second(options);
    second_result = Fetch(second, by_other.Url());
  }).join();
  EXPECT_EQ(second_result, "verified");
  EXPECT_EQ(opens.Take(), 0);
  HttpClientOptions bundle_only;
  bundle_only.trust_store = {{bundle}, {}};
  HttpClient third(bundle_only);
  EXPECT_EQ(Fetch(third, by_ca.Url()), "verified");
  EXPECT_EQ(Fetch(third, by_other.Url()),
            "Get \"" + by_other.Url() + "\": tls: failed to verify certificate: x509: certificate signed by unknown authority");
  EXPECT_EQ(opens.Take(), 1);
}

TEST(SharedTrustStore, ServerCertificateItselfIsAnAnchor) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  testing_support::TestCert leaf = ca.Issue({});
  HttpClientOptions options;
  options.trust_store.files = {dir.Write("leaf.pem", leaf.pem)};
  HttpClient client(options);
  HttpTestServer server({leaf, false}, [](const ReceivedRequest&) { return Ok(); });
  EXPECT_EQ(Fetch(client, server.Url()), "verified");
}

// Two authorities of one name (a renewed root beside the old one): both are anchors.
TEST(SharedTrustStore, EveryCertificateOfASubjectCounts) {
  testing_support::TestCa old_root("Renewed Root"), new_root("Renewed Root");
  testing_support::TempDir dir;
  HttpClientOptions options;
  options.trust_store.files = {dir.Write("bundle.pem", old_root.cert_pem() + new_root.cert_pem())};
  HttpClient client(options);
  HttpTestServer by_new({new_root.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  HttpTestServer by_old({old_root.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Fetch(client, by_new.Url()), "verified");
    EXPECT_EQ(Fetch(client, by_old.Url()), "verified");
  }
}

// An HTTPS proxy (a TLS front before a CONNECT proxy) and the server behind it are both
// verified against the client's store.
TEST(SharedTrustStore, HttpsProxyIsVerifiedAgainstTheSameStore) {
  testing_support::TestCa ca, stranger("stranger CA");
  testing_support::TempDir dir;
  testing_support::LeafOptions origin_leaf;
  origin_leaf.dns_names = {"origin.test"};
  HttpTestServer origin({ca.Issue(origin_leaf), true}, [](const ReceivedRequest&) { return Ok(); });
  HttpTestServer plain({}, [](const ReceivedRequest&) { return Ok(); });
  testing_support::ConnectProxy tunnel;
  tunnel.Route("origin.test", origin.port());
  tunnel.Route("plain.test", plain.port());
  testing_support::TlsFront proxy(ca.Issue({}), tunnel.port());
  testing_support::TlsFront strange_proxy(stranger.Issue({}), tunnel.port());

  const std::string https_url = "https://origin.test:" + std::to_string(origin.port()) + "/";
  const std::string http_url = "http://plain.test:" + std::to_string(plain.port()) + "/";
  HttpClientOptions options;
  options.trust_store.files = {dir.Write("ca.pem", ca.cert_pem())};
  options.proxy.https_proxy = proxy.Url();
  options.proxy.http_proxy = proxy.Url();
  {
    // A plain http request first: only the proxy's connection is TLS.
    HttpClient client(options);
    auto response = client.Get(Context::Background().WithTimeout(5s), http_url, {{"User-Agent", "t"}});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status(), 200);
    response->Close();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch(client, https_url), "verified");
  }
  EXPECT_GE(proxy.handshakes(), 3);  // a tunnel to the origin, which closes it, per request
  EXPECT_EQ(origin.handshakes(), 3);

  options.proxy.https_proxy = strange_proxy.Url();
  options.proxy.http_proxy = strange_proxy.Url();
  HttpClient client(options);
  EXPECT_EQ(Fetch(client, https_url), "Get \"" + https_url +
                                         "\": proxyconnect tcp: tls: failed to verify certificate: x509: "
                                         "certificate signed by unknown authority");
  EXPECT_EQ(strange_proxy.handshakes(), 0);
  EXPECT_EQ(origin.handshakes(), 3);
}

// Whole runs: a certificate named by SSL_CERT_FILE joins the system's directories (or stands
// alone beside an empty directory), and a server whose authority is in neither is refused.
TEST(SharedTrustStore, CertificateFileIsHonouredAndAnyOtherRefused) {
  testing_support::TestCa ca, stranger("stranger CA");
  testing_support::TempDir dir;
  std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  dir.Write("empty/.keep", "");
  testing_support::LeafOptions leaf;
  leaf.common_name = "trusted.example";
  HttpTestServer trusted({ca.Issue(leaf), true}, [](const ReceivedRequest&) { return Ok(); });
  HttpTestServer refused({stranger.Issue({}), true}, [](const ReceivedRequest&) { return Ok(); });
  std::string list, expected_errors;
  for (int i = 1; i <= 10; i += 2) {
    list += "tls " + trusted.Url() + "\ntls " + refused.Url() + "\n";
    expected_errors += "ERROR: [line " + std::to_string(i + 1) + "] \"tls " + refused.Url() + "\": Get \"" +
                       refused.Url() + "\": tls: failed to verify certificate: x509: certificate signed by unknown authority\n";
  }
  dir.Write("list.txt", list);

  struct Case {
    const char* name;
    std::optional<std::string> cert_dir;
  };
  for (const Case& c : {Case{"system directories", std::nullopt}, Case{"empty directory", dir.path() + "/empty"}}) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedEnv cert_dir("SSL_CERT_DIR", c.cert_dir);
    const auto r = testing_support::RunLapsewatch({"-input", "list.txt"},
                                                  {.cwd = dir.path(), .env = {"SSL_CERT_FILE=" + ca_file}});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(testing_support::StripLogTimes(r.err), expected_errors);
    std::istringstream lines(r.out);
    int reported = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.find("trusted.example"), std::string::npos) << line;
      ++reported;
    }
    EXPECT_EQ(reported, 5);
  }
  EXPECT_EQ(trusted.handshakes(), 10);
}

}  // namespace
}  // namespace platform
