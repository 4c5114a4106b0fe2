/*
 * Feeds ChainEntries bags of freshly made certificates and compares the aliases and the exact
 * order of certificates in each entry. The fixture supplies a three-level hierarchy and an
 * unrelated authority; two further tests make their own certificates for issuers that share a name
 * and for issuers that form a loop.
 */
#include "platform/cert/certificate_chains.h"

#include <gtest/gtest.h>

#include "testing/cert_factory.h"

namespace platform {
namespace {

using testing_support::CaOptions;
using testing_support::CertOptions;
using testing_support::LocalhostOptions;
using testing_support::MakeCert;
using testing_support::TestCert;

CertOptions Serial(CertOptions o, int64_t serial) {
  o.serial = serial;
  return o;
}

// Members are initialised in declaration order, so an issuer has to stand above the certificate
// made from it: root, then intermediate, then leaf.
class ChainEntriesTest : public ::testing::Test {
 protected:
  const TestCert root = MakeCert(CaOptions("Root"));
  const TestCert intermediate = MakeCert(Serial(CaOptions("Intermediate"), 2), &root);
  const TestCert leaf = MakeCert(Serial(LocalhostOptions("leaf"), 3), &intermediate);
  const TestCert other = MakeCert(CaOptions("Other"));
};

TEST_F(ChainEntriesTest, NamedAndKeyedCertificatesHeadTheirChains) {
  struct Case {
    const char* name;
    std::vector<CertificateBag> bags;
    std::vector<KeystoreEntry> entries;
  } cases[] = {
      {"a key entry's chain, stored in any order",
       {{root.der, std::nullopt, false}, {leaf.der, "Server", true}, {intermediate.der, std::nullopt, false}},
       {{"Server", {leaf.der, intermediate.der, root.der}}}},
      {"a keyed certificate without a name, and a certificate in no chain",
       {{leaf.der, std::nullopt, true}, {intermediate.der, std::nullopt, false}, {other.der, std::nullopt, false}},
       {{std::nullopt, {leaf.der, intermediate.der}}, {std::nullopt, {other.der}}}},
      {"a named authority is an entry of its own and in the chain it issues",
       {{leaf.der, "Server", true}, {intermediate.der, "CA", false}},
       {{"Server", {leaf.der, intermediate.der}}, {"CA", {intermediate.der}}}},
      {"nothing named or keyed: every certificate alone",
       {{leaf.der, std::nullopt, false}, {root.der, std::nullopt, false}},
       {{std::nullopt, {leaf.der}}, {std::nullopt, {root.der}}}},
      {"bytes that are no certificate stand alone",
       {{"junk", "J", false}, {root.der, std::nullopt, false}},
       {{"J", {"junk"}}, {std::nullopt, {root.der}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeystoreEntry> entries = ChainEntries(c.bags);
    // Stops here on a wrong count, since the loop below indexes both lists by the same `i`.
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].alias, c.entries[i].alias) << i;
      EXPECT_EQ(entries[i].certificates, c.entries[i].certificates) << i;
    }
  }
}

// A renewed authority keeps its name: the issuer is the one whose key signed, by key identifier.
TEST_F(ChainEntriesTest, TellsAuthoritiesOfOneNameApartByTheirKeys) {
  const TestCert renewed = MakeCert(Serial(CaOptions("Intermediate"), 4), &root);
  const TestCert renewed_leaf = MakeCert(Serial(LocalhostOptions("leaf"), 5), &renewed);
  // The old authority stands before the renewed one, so taking the first bag with a matching name
  // would give the wrong chain. Two candidates make the finder decode them and ask
  // X509_check_issued.
  const std::vector<KeystoreEntry> entries = ChainEntries(
      {{renewed_leaf.der, "new", true}, {intermediate.der, std::nullopt, false}, {renewed.der, std::nullopt, false},
       {root.der, std::nullopt, false}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].certificates, (std::vector<std::string>{renewed_leaf.der, renewed.der, root.der}));
  // The old authority ended up in no chain and so follows as an entry of its own; root, already
  // used, does not.
  EXPECT_EQ(entries[1].certificates, std::vector<std::string>{intermediate.der});
}

// Two authorities that name each other as issuer make a loop; each certificate is in a chain once.
TEST_F(ChainEntriesTest, ALoopOfIssuersEnds) {
  CertOptions a = CaOptions("A");
  CertOptions b = CaOptions("B");
  // Only signs a_by_b and is left out of the bags, where b_by_a is the one certificate named B.
  const TestCert b_self = MakeCert(b);
  const TestCert a_by_b = MakeCert(a, &b_self);
  const TestCert b_by_a = MakeCert(Serial(b, 2), &a_by_b);
  // From a_by_b the issuer name B leads to b_by_a, a lone candidate taken by name without a key
  // check. Its issuer A is already marked as in this chain, so the search finds nothing and the
  // chain ends at two.
  const std::vector<KeystoreEntry> entries = ChainEntries({{a_by_b.der, "a", true}, {b_by_a.der, std::nullopt, false}});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].certificates, (std::vector<std::string>{a_by_b.der, b_by_a.der}));
}

}  // namespace
}  // namespace platform
