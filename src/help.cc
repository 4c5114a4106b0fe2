#include "help.h"

#include <string>

#include "settings.h"

namespace {

std::string BuildHelpText() {
  std::string text;
  text += "# Lapse Watch\n"
          "\n"
          "Lapse Watch keeps track of critical security resources that expire. Their expiry\n"
          "dates are collated and sorted, then printed to standard output with the next\n"
          "resource to expire top most.\n"
          "\n"
          "Lapse Watch reads the resource list either from a text file or from standard\n"
          "input.\n"
          "\n"
          "Each line of the input should include a resource type and where to find the\n"
          "resource:\n"
          "\n"
          "- certificate <file path|url|git+ssh>\n"
          "- tls <url>\n"
          "- cloudflare:bearer <user-api-token>\n"
          "- cloudflare:bearer <account-id> <account-api-token>\n";
  text += "- ";
  text += settings::kGandiKeyword;
  text += " <token>\n";
  // The line kinds of our own follow the five forms above.
  text += "- endpoint <scheme>://<host>[:<port>][?sni=<name>]\n"
          "- openpgp <file path|url|git+ssh> [key=<fingerprint>]\n"
          "- crl <file path|url|git+ssh>\n"
          "- keystore <file path|url|git+ssh> [alias=<name>]\n"
          "    [password-file=<path> | password-env=<name>]\n"
          "- sshcert <file path|url|git+ssh>\n"
          "- domain <name>\n"
          "- github:bearer <token>\n"
          "- gitlab:bearer <token> [host=<host>]\n"
          "\n"
          "Empty lines and lines beginning with hash (#) are skipped; they are comments for\n"
          "the file's user and are ignored by lapsewatch.\n"
          "\n"
          "An example file might read:\n"
          "\n"
          "```\n"
          "# Certificates published on web servers\n"
          "certificate https://pki.example.com/root-ca.pem\n"
          "certificate https://pki.example.com/issuing-ca.pem\n"
          "certificate https://www.example.org/certs/client.crt\n"
          "\n"
          "# API tokens\n"
          "cloudflare:bearer 0123456789abcdefghijABCDEFGHIJ0123456789\n"
          "cloudflare:bearer 0123456789abcdef0123456789abcdef abcdefghijABCDEFGHIJ0123\n";
  text += settings::kGandiKeyword;
  text += " 0123456789abcdef0123456789abcdef01234567\n"
          "\n"
          "# Certificates kept in one git repository\n"
          "certificate git+ssh://git@git.example.com/ops/pki.git#certs/root-ca.pem\n"
          "certificate git+ssh://git@git.example.com/ops/pki.git#certs/issuing-ca.pem\n"
          "certificate git+ssh://git@git.example.com/ops/pki.git?branch=main#vpn/server.pem\n"
          "\n"
          "# A TLS endpoint\n"
          "tls https://www.example.com/\n"
          "\n"
          "# Any TLS service: mail, directory and database servers, and one web server\n"
          "# of several behind a name, each reached by its address\n"
          "endpoint smtp://192.0.2.25:587?sni=mail.example.com\n"
          "endpoint ldaps://192.0.2.36?sni=ldap.example.com\n"
          "endpoint postgres://192.0.2.54?sni=db.example.com\n"
          "endpoint https://192.0.2.10?sni=www.example.com\n"
          "\n"
          "# The apt repository's signing key, the VPN's revocation list, a Kafka key\n"
          "# store (its password in a file) and this host's SSH certificate\n"
          "openpgp /usr/share/keyrings/debian-archive-keyring.gpg\n"
          "crl /etc/openvpn/server/crl.pem\n"
          "keystore /etc/kafka/ssl/kafka.server.keystore.p12 password-file=/etc/kafka/ks.pw\n"
          "sshcert /etc/ssh/ssh_host_ed25519_key-cert.pub\n"
          "\n"
          "# A domain registration, and access tokens of GitHub and of a GitLab\n"
          "domain www.example.co.uk\n"
          "github:bearer github_pat_0123456789abcdefghijAB_0123456789abcdefghij\n"
          "gitlab:bearer glpat-0123456789abcdefghij host=gitlab.example.com\n"
          "```\n"
          "\n"
          "See ";
  text += settings::kWebPage;
  text += " for more information about the format and options.\n";
  return text;
}

}  // namespace

std::string_view HelpText() {
  static const std::string text = BuildHelpText();
  return text;
}
