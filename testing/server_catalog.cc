/*
 * Puts each daemon's program path, start function and listener names into one table row, so that a
 * parameterised test can run the same body against them all. The scheme names of a row are also
 * what StartTlsName takes.
 */
#include "testing/server_catalog.h"

#include "testing/dovecot_server.h"
#include "testing/exim_server.h"
#include "testing/mariadb_server.h"
#include "testing/postgres_server.h"
#include "testing/prosody_server.h"
#include "testing/slapd_server.h"
#include "testing/vsftpd_server.h"

namespace testing_support {

// Exim's start function is wrapped in a lambda because it also accepts options, while
// ServerStarter points to a function of ServerTls alone.
const ServerCase kServers[7] = {
    {"Exim", [] { return std::string(kEximProgram); }, [](const ServerTls& tls) { return StartExim(tls); },
     {"smtp", "smtps"}},
    {"Dovecot", [] { return std::string(kDovecotProgram); }, StartDovecot, {"imap", "imaps", "pop3", "pop3s"}},
    {"Slapd", [] { return std::string(kSlapdProgram); }, StartSlapd, {"ldap", "ldaps"}},
    {"Postgres", PostgresProgram, StartPostgres, {"postgres"}},
    {"Vsftpd", [] { return std::string(kVsftpdProgram); }, StartVsftpd, {"ftp", "ftps"}},
    {"Mariadb", [] { return std::string(kMariadbProgram); }, StartMariadb, {"mysql"}},
    {"Prosody", [] { return std::string(kProsodyProgram); }, StartProsody, {"xmpp", "xmpps"}},
};

void PrintTo(const ServerCase& server, std::ostream* out) { *out << server.name; }

std::string StartTlsName(const std::string& scheme) {
  // The whole name must match: "smtp" comes back unchanged, while "smtps" matches nothing and
  // yields the empty string.
  for (const char* opening : {"smtp", "imap", "pop3", "ftp", "ldap", "postgres", "mysql", "xmpp"}) {
    if (scheme == opening) return scheme;
  }
  return "";
}

}  // namespace testing_support
