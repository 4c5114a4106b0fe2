/*
 * Runs the XMPP opening against scripted peers and compares how each run ends, as text, with what
 * is expected. A script lists in order what the peer awaits from the client and what it sends
 * back; those that should succeed end with TlsHandoff(). The shared strings below are the usual
 * messages of both sides, and the table in the last test varies the server's part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

// Has to equal byte for byte what the client builds, attribute order and quotes included, because
// the first test compares all the received bytes with it.
const std::string kClientHeader =
    "<?xml version='1.0'?><stream:stream to='chat.example.com' version='1.0' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams'>";
// The declarations here stay in force for the later messages: "stream:" resolves through them, and
// elements without a prefix fall into jabber:client. Without version='1.0' the client would give
// up before reading any features.
const std::string kServerHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='0f3b' from='chat.example.com' version='1.0' xml:lang='en'>";
// Only direct children of the features count. <starttls> is at depth 3 and is recorded, while
// <required/> and <mechanism> at depth 4 are passed over.
const std::string kFeatures =
    "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
    "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>"
    "</stream:features>";
const std::string kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string kProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

// The server name must be the one in kClientHeader's "to" attribute, or no script that awaits that
// header would fit.
OpeningRun SpeakTo(std::vector<PeerStep> script) {
  return RunOpening(Opening::kXmpp, std::move(script), std::chrono::seconds(2), "chat.example.com");
}

TEST(XmppOpening, StreamFeaturesStartTlsProceed) {
  const OpeningRun run = SpeakTo(std::vector{Await(kClientHeader), Send(kServerHeader), Send(kFeatures), Await(kStartTls),
                                         Send(kProceed)} +
                             TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  // Also shows that the client sends nothing of its own between its header, <starttls/> and the
  // TLS hello.
  EXPECT_EQ(run.received, kClientHeader + kStartTls + std::string(kClientHello));
}

TEST(XmppOpening, TheServerNameIsAnAttributeValue) {
  // The empty script never answers. That is enough here, since the client sends its header before
  // it reads anything, and only the start of that header is checked.
  const OpeningRun run = RunOpening(Opening::kXmpp, {}, std::chrono::milliseconds(200), "a'b<c>&\"d");
  EXPECT_TRUE(run.received.starts_with("<?xml version='1.0'?><stream:stream to='a&apos;b&lt;c&gt;&amp;&quot;d' "))
      << run.received;
}

TEST(XmppOpening, Streams) {
  // Brings the client to the point where it waits for the stream's first child.
  const std::vector<PeerStep> header = {Await(kClientHeader), Send(kServerHeader)};
  // Brings the client to the point where it has asked for TLS and waits for <proceed/>.
  const std::vector<PeerStep> offered = header + std::vector{Send(kFeatures), Await(kStartTls)};
  struct Case {
    const char* name;
    // The first script splits its messages in the middle of a tag and even of a namespace, so the
    // reader has to join the pieces. Its CDATA section holds "<x:error>", which must not be read
    // as a stream error.
    std::vector<PeerStep> script;
    // The expected text follows from depth and namespace. "starttls deeper down" puts it at depth
    // 4, so only <x> is recorded and nothing is offered; a bare <starttls/> resolves to
    // jabber:client and does not count either. In "end tags that do not match", </stream:stream>
    // arrives while the features are open, gets depth 2 and fails the comparison of names.
    std::string want;
  } cases[] = {
      {"other prefixes, double quotes, '>' in a value, keep-alive spaces, in pieces, proceed with an end tag",
       std::vector{Await(kClientHeader),
                   Send("<x:stream xmlns:x=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" from=\"a>b\" "),
                   Send("version=\"1.0\">\n <x:features>\n"), Send("  <tls:starttls xmlns:tls='urn:ietf:params:xml:ns:"),
                   Send("xmpp-tls'/><![CDATA[<x:error>]]></x:features>  \n"), Await(kStartTls),
                   Send(" <proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'>"), Send("</proceed>")} +
           TlsHandoff(),
       "handed over"},
      {"other elements before the features",
       header + std::vector{Send("<db:verify xmlns:db='jabber:server:dialback'>x</db:verify>"), Send(kFeatures),
                            Await(kStartTls), Send(kProceed)} +
           TlsHandoff(),
       "handed over"},
      {"no STARTTLS", header + std::vector{Send("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
                                                "</stream:features>")},
       "xmpp: no STARTTLS in the server's stream features"},
      {"empty features", header + std::vector{Send("<stream:features/>")}, "xmpp: no STARTTLS in the server's stream features"},
      {"starttls in another namespace", header + std::vector{Send("<stream:features><starttls/></stream:features>")},
       "xmpp: no STARTTLS in the server's stream features"},
      {"starttls deeper down",
       header + std::vector{Send("<stream:features><x><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></x>"
                                 "</stream:features>")},
       "xmpp: no STARTTLS in the server's stream features"},
      {"STARTTLS refused", offered + std::vector{Send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")},
       "xmpp: STARTTLS refused: \"<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>\""},
      {"a stream error",
       header + std::vector{Send("<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                 "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>no such host</text>"
                                 "</stream:error>")},
       "xmpp: stream error \"host-unknown\""},
      {"a stream error instead of proceed",
       offered + std::vector{Send("<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                  "</stream:error>")},
       "xmpp: stream error \"policy-violation\""},
      {"the stream ends", header + std::vector{Send("</stream:stream>")}, "xmpp: the server ended the stream"},
      {"a stream before XMPP 1.0",
       {Await(kClientHeader), Send("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'>")},
       "xmpp: no STARTTLS: the server's stream is older than XMPP 1.0 and has no features"},
      {"not a stream", {Await(kClientHeader), Send("<html>")}, "xmpp: the server's reply breaks the protocol: \"<html>\""},
      {"a comment", header + std::vector{Send("<!-- hello -->")},
       "xmpp: the server's reply breaks the protocol: \"<!-- hello -->\""},
      {"a processing instruction", header + std::vector{Send("<?php x?>")},
       "xmpp: the server's reply breaks the protocol: \"<?php x?>\""},
      {"end tags that do not match", header + std::vector{Send("<stream:features></stream:stream>")},
       "xmpp: the server's reply breaks the protocol: \"</stream:stream>\""},
      {"something else instead of proceed", offered + std::vector{Send("<message/>")},
       "xmpp: the server's reply breaks the protocol: \"<message/>\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(SpeakTo(c.script)), c.want) << c.name;
}

}  // namespace
}  // namespace platform
