// What the programs show of server.txt's [DB] DSN: libpq's reading of it without the password, however
// the password is written, and libpq's messages with the password taken out.
#include "store/db/connection_string.h"
#include "store/db/pg_connection.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

namespace {

const std::string secret = "Sesame7fQ2";

struct ShownCase {
    const char* name;
    std::string dsn;
    std::string shown;               // what may be shown of it
    std::vector<std::string> hidden; // never shown: the secret as libpq reads it first, then as written
    std::string problem_part = "";   // for an unreadable string: a piece of libpq's reason that stays
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

class DsnShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DsnShown, ShowsLibpqsReadingWithoutTheSecret) {
    const ShownCase& c = GetParam();
    ConnectionString dsn(c.dsn);
    EXPECT_EQ(dsn_for_display(c.dsn), c.shown);
    EXPECT_EQ(dsn.shown(), c.shown);
    EXPECT_EQ(dsn.readable(), c.problem_part.empty()) << dsn.problem();
    for (const std::string& hidden : c.hidden) {
        EXPECT_EQ(c.shown.find(hidden), std::string::npos) << hidden;
    }
    if (!c.problem_part.empty()) {
        EXPECT_NE(dsn.problem().find(c.problem_part), std::string::npos) << dsn.problem();
        for (const std::string& hidden : c.hidden) {
            EXPECT_EQ(dsn.problem().find(hidden), std::string::npos) << dsn.problem();
        }
    }
}

// A message that echoes the string and the password, as libpq's might. (An unreadable string's password
// is not known, but such a string never reaches libpq.)
TEST_P(DsnShown, MessagesAreScrubbedOfTheStringAndTheSecret) {
    const ShownCase& c = GetParam();
    ConnectionString dsn(c.dsn);
    std::string password = c.hidden.empty() ? "" : c.hidden.front();
    std::string message = "cannot use \"" + c.dsn + "\" with \"" + password + "\"";
    std::string scrubbed = dsn.scrubbed(message);
    if (!dsn.holds_secret()) {
        EXPECT_EQ(scrubbed, message); // nothing to hide: a bare database name stays as it is
        return;
    }
    EXPECT_NE(scrubbed.find("cannot use \"" + c.shown + "\" with"), std::string::npos) << scrubbed;
    if (dsn.readable() && !password.empty()) {
        EXPECT_EQ(scrubbed.find(password), std::string::npos) << scrubbed;
        EXPECT_NE(scrubbed.find("with \"***\""), std::string::npos) << scrubbed;
    }
}

const ShownCase shown_cases[] = {
    {"key_value_password",
     "host=db.example port=5433 dbname=vmsms user=gw password=" + secret,
     "user=gw dbname=vmsms host=db.example port=5433",
     {secret}},
    {"key_value_quoted_password_with_blanks",
     R"(dbname=vmsms password='open se\'same' user = gw)",
     "user=gw dbname=vmsms",
     {"open se'same", "se\\'same", "same"}},
    {"uri_user_and_password",
     "postgresql://gw:" + secret + "@db.example:5433/vmsms",
     "user=gw dbname=vmsms host=db.example port=5433",
     {secret}},
    {"uri_password_parameter",
     "postgresql://gw@db.example/vmsms?password=" + secret + "&connect_timeout=5",
     "user=gw connect_timeout=5 dbname=vmsms host=db.example",
     {secret}},
    {"uri_percent_encoded_password",
     "postgresql://gw:p%40ss%3Aw0rd@db.example/vmsms",
     "user=gw dbname=vmsms host=db.example",
     {"p@ss:w0rd", "p%40ss%3Aw0rd"}},
    {"postgres_scheme", "postgres://gw:" + secret + "@db/vmsms", "user=gw dbname=vmsms host=db", {secret}},
    {"socket_directory_and_query_password",
     "postgresql:///vmsms?host=/run/pg%20x&user=gw&password=" + secret,
     "user=gw dbname=vmsms host='/run/pg x'",
     {secret}},
    {"key_password_for_ssl",
     "host=db sslkey=/etc/vmsms/key.pem sslpassword=" + secret,
     "host=db sslkey=/etc/vmsms/key.pem",
     {secret}},
    {"no_password", "postgresql://gw@db.example/vmsms", "user=gw dbname=vmsms host=db.example", {}},
    {"bare_database_name", "vmsms", "dbname=vmsms", {}},
    {"password_equal_to_the_user",
     "user=" + secret + " password=" + secret + " dbname=vmsms",
     "user=*** dbname=vmsms",
     {secret}},
    // libpq quotes what it cannot read, here the whole URI with its password.
    {"unreadable_uri",
     "postgresql://gw:" + secret + "@[::1/vmsms",
     "(a DSN libpq cannot read)",
     {secret},
     "end of string reached"},
    // An unquoted blank ends the password: libpq takes the rest for a key and quotes it.
    {"unreadable_key_value",
     "host=db password=Sesame 7fQ2",
     "(a DSN libpq cannot read)",
     {"Sesame", "7fQ2"},
     "missing"},
};

INSTANTIATE_TEST_SUITE_P(Table, DsnShown, ::testing::ValuesIn(shown_cases), CaseName());

TEST(DsnHoldsSecret, OnlyAStringWithAPasswordOrOneLibpqCannotRead) {
    EXPECT_TRUE(ConnectionString("postgresql://gw:" + secret + "@db/vmsms").holds_secret());
    EXPECT_TRUE(ConnectionString("dbname=vmsms password=" + secret).holds_secret());
    EXPECT_TRUE(ConnectionString("postgresql://gw@[::1/vmsms").holds_secret());
    EXPECT_FALSE(ConnectionString("postgresql://gw@db/vmsms").holds_secret());
    EXPECT_FALSE(ConnectionString("dbname=vmsms password=").holds_secret());
}

// libpq's own message about a string it cannot read quotes the string, password and all; it never comes
// out.
TEST(PgConnectionError, AnUnreadableStringIsNotEchoed) {
    std::unique_ptr<PgConnection> db = PgConnection::open("postgresql://gw:" + secret + "@[::1/vmsms", 1);
    EXPECT_FALSE(db->ok());
    EXPECT_NE(db->error().find("libpq cannot read the DSN"), std::string::npos) << db->error();
    EXPECT_EQ(db->error().find(secret), std::string::npos) << db->error();
}

// A message libpq makes while connecting that holds the password (here in the socket's path it names)
// comes out without it.
TEST(PgConnectionError, LibpqsMessageIsScrubbedOfThePassword) {
    std::unique_ptr<PgConnection> db =
        PgConnection::open("host=/nonexistent/" + secret + " dbname=vmsms password=" + secret, 1);
    EXPECT_FALSE(db->ok());
    EXPECT_NE(db->error().find("/nonexistent/***"), std::string::npos) << db->error();
    EXPECT_EQ(db->error().find(secret), std::string::npos) << db->error();
}

} // namespace
