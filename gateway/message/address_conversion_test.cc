/*
 * Checks the address conversions with tables of inputs and expected texts, run against the shared
 * test configuration and downlink table. Rows that name sites, UUCP names or domains depend on the
 * entries those two tables hold, so a change there can alter results here. The marker and spool
 * name tests need no tables. EXPECT_EQ carries on after a failure, so one run reports every bad
 * row, labelled by the text streamed after it.
 */
#include "gateway/message/address_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/message/test_tables.h"

namespace zk {
namespace {

// GoogleTest constructs the fixture anew for each TEST_F, so every test gets its own configuration
// and downlinks and cannot disturb another.
class AddressTest : public ::testing::Test {
 protected:
  std::unique_ptr<GatewayConfig> config_ = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks_ = zk::testing::MakeTestDownlinks();
};

const std::string kMarker(kUnknownSiteMarker);

// The false rows differ from a stored address by a suffix, an extra digit or a leading blank,
// which would catch prefix matching or trimming.
TEST_F(AddressTest, IsSiteAddressComparesWholeTexts) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"2:250/1", true},   {"2:250/2", true},   {"2:250/1.0", false},
      {"2:250/10", false}, {" 2:250/1", false}, {"", false},  // empty entries are unused
  };
  for (const auto& c : cases) EXPECT_EQ(IsSiteAddress(*config_, c.text), c.expected) << c.text;
}

// Covers the three sources in the order they are tried: site addresses, downlinks, then the
// pseudo-domain. The "gate" pair shows that the fallback depends on the name asked for: the domain
// is empty and gives fido%, while the UUCP name is found. In the last row "fido%" and 59 of the 70
// nines fill the 64 characters, so no marker remains.
TEST_F(AddressTest, DomainOfFtnAddress) {
  const struct {
    const char* row;
    std::string address;
    bool want_domain;
    std::string expected;
  } cases[] = {
      {"site address, domain", "2:250/1", true, "gateway.com"},
      {"site address, UUCP name", "2:250/2", false, "mysite"},
      {"downlink, domain", "2:250/20", true, "sub.net"},
      {"two downlinks: the last wins", "2:250/10", true, "twin.org"},
      {"two downlinks, UUCP name", "2:250/10", false, "twin"},
      {"downlink without a domain", "gate", true, "fido%gate" + kMarker},
      {"downlink without a domain, UUCP name", "gate", false, "gate"},
      {"unknown system", "2:250/99", true, "fido%2:250/99" + kMarker},
      {"point of a site is not the site", "2:250/1.5", true, "fido%2:250/1.5" + kMarker},
      {"empty", "", true, "fido%" + kMarker},
      {"cut to 64", std::string(70, '9'), true, ("fido%" + std::string(70, '9')).substr(0, 64)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DomainOfFtnAddress(*config_, *downlinks_, c.address, c.want_domain), c.expected)
        << c.row;
}

// In the first case the dot after Q turns into "_" and the blanks into dots.
TEST_F(AddressTest, UserToLocalPart) {
  EXPECT_EQ(UserToLocalPart("John Q. Public", "example.org"), "john.q_.public@example.org");
  EXPECT_EQ(UserToLocalPart("Joe_Bloggs", ""), "joe_bloggs");
  EXPECT_EQ(UserToLocalPart("J\x8E"
                            "RG",
                            "x.org"),
            "j\x8Erg@x.org");  // only A-Z lower-cased
  // 300 letters plus "@x" make 302 characters; the cut to 255 falls inside the local part, so the
  // domain goes as well.
  EXPECT_EQ(UserToLocalPart(std::string(300, 'A'), "x").size(), 255u);
}

// In "a@b@c" normalising looks up "b@c" after the first "@", finds no such name and changes
// nothing; the split then uses the last "@". "news!joe_x" first becomes "joe_x@news", and only
// then does its "_" turn into a dot.
TEST_F(AddressTest, InternetToUser) {
  const struct {
    const char* address;
    const char* user;
    const char* domain;
  } cases[] = {
      {"john.q_.public@example.org", "john q. public", "example.org"},
      {"a@b@c", "a@b", "c"},  // the last "@" splits
      {"nodomain", "nodomain", ""},
      {"news!joe_x", "joe.x", "news"},       // normalised first
      {"joe@mysite", "joe", "gateway.com"},  // bare UUCP name resolved
  };
  for (const auto& c : cases) {
    std::string user, domain;
    InternetToUser(*config_, *downlinks_, c.address, &user, &domain);
    EXPECT_EQ(user, c.user) << c.address;
    EXPECT_EQ(domain, c.domain) << c.address;
  }
}

// The round trip loses information: UserToLocalPart writes "_" for a dot and also leaves an
// original "_" alone, so the way back cannot tell them apart and gives a dot for both.
TEST_F(AddressTest, UnderscoreComesBackAsDot) {
  std::string user, domain;
  InternetToUser(*config_, *downlinks_, UserToLocalPart("Joe_Bloggs", "x.org"), &user, &domain);
  EXPECT_EQ(user, "joe.bloggs");
}

// Several rows pass through more than one step, which fixes their order: "/var/spool/x!user" loses
// its path before the bang is read, and "mysite!joe" becomes "joe@mysite" before the UUCP name is
// resolved. "a!" has an empty user and "!!user" an empty host; both still come out with an "@".
// For "user@Upper" the lookup uses "upper", which a name stored with a capital does not equal.
TEST_F(AddressTest, NormalizeAddress) {
  const struct {
    const char* row;
    const char* address;
    bool add_default;
    const char* expected;
  } cases[] = {
      {"spool path", "/var/spool/uucp/user@host", false, "user@host"},
      {"spool path, then bang path", "/var/spool/x!user", false, "user@x"},
      {"spool prefix is case sensitive", "/VAR/a/user@host", false, "/VAR/a/user@host"},
      {"single bang", "news!user", false, "user@news"},
      {"bang path: last host", "relay!host!user", false, "user@host"},
      {"host!user@relay", "host!user@relay.example", false, "user@host"},
      {"user@host!more", "user@host!more", false, "user@host"},
      {"x!user@host!more", "x!user@host!more", false, "user@host"},
      {"trailing bang", "a!", false, "@a"},
      {"leading bangs", "!!user", false, "user@"},
      {"gateway's UUCP name", "user@mysite", false, "user@gateway.com"},
      {"gateway's UUCP name, any case", "user@MySite", false, "user@gateway.com"},
      {"bang path to the gateway", "mysite!joe", false, "joe@gateway.com"},
      {"downlink UUCP name", "user@exsite", false, "user@example.org"},
      {"stored names compared as stored", "user@Upper", false, "user@Upper"},
      {"other addresses keep their case", "User@Example.ORG", false, "User@Example.ORG"},
      {"default domain added", "user", true, "user@gateway.com"},
      {"no default domain", "user", false, "user"},
      {"an empty domain stays", "user@", true, "user@"},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeAddress(*config_, *downlinks_, c.address, c.add_default), c.expected)
        << c.row;
}

// The two "(home)" rows differ in their last character. With brackets the word ends in ">", is
// kept, and is cut at the "(". Without them it ends in ")", is dropped as a comment, and the whole
// value comes back because no other word is left. The blank value shows that this fallback is not
// trimmed.
TEST_F(AddressTest, AddressFromHeader) {
  const struct {
    const char* row;
    std::string value;
    std::string expected;
  } cases[] = {
      {"quoted display name", "\"John Public\" <joe@example.org>", "joe@example.org"},
      {"comment after", "joe@example.org (Joe Public)", "joe@example.org"},
      {"unquoted display name", "Joe Public <joe@example.org>", "joe@example.org"},
      {"list: first, comma removed", "a@example.org, b@example.org", "a@example.org"},
      {"later bracketed word wins", "a@x.org <b@y.org>", "b@y.org"},
      {"of two bracketed the later wins", "<a@x.org> <b@y.org>", "b@y.org"},
      {"first plain word wins over a later plain one", "a@x.org b@y.org", "a@x.org"},
      {"normalised", "Joe <mysite!joe>", "joe@gateway.com"},
      {"semicolon removed", "joe@example.org;", "joe@example.org"},
      {"bracket without its end", "<joe@example.org", "joe@example.org"},
      {"parenthesis after the first character cuts", "<joe@x.org(home)>", "joe@x.org"},
      {"a word ending in \")\" is a comment", "joe@x.org(home)", "joe@x.org(home)"},
      {"no @: the whole value", "Joe Public", "Joe Public"},
      {"only a comment: the whole value", "[joe@x.org]", "[joe@x.org]"},
      {"empty", "", ""},
      {"blanks only", "   ", "   "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddressFromHeader(*config_, *downlinks_, c.value), c.expected) << c.row;
}

// The first 255 characters are all "x", so the address after the 300th is not seen, and the
// fallback returns the shortened value, not the original.
TEST_F(AddressTest, AddressFromHeaderReadsAtMost255Characters) {
  std::string value = std::string(300, 'x') + " joe@x.org";
  EXPECT_EQ(AddressFromHeader(*config_, *downlinks_, value), std::string(255, 'x'));
}

// In the last case removing the inner marker at position 2 joins ".<" to the two bytes after it,
// which makes a complete marker again; the search resumes at 0 and removes that too. ".<>" stays
// because it lacks the marker's third byte.
TEST(UnknownSiteMarkerTest, RemovedForPeople) {
  EXPECT_EQ(WithoutUnknownSiteMarker("joe@fido%2:250/99" + kMarker), "joe@fido%2:250/99");
  EXPECT_EQ(WithoutUnknownSiteMarker("a" + kMarker + "b" + kMarker), "ab");
  EXPECT_EQ(WithoutUnknownSiteMarker(".<>"), ".<>");
  // Removing one marker must not leave another one made of its neighbours.
  EXPECT_EQ(WithoutUnknownSiteMarker(".<" + kMarker + "\xE1>"), "");
}

// "../etc" gives two underscores for the dots and a third for the slash. Both kinds of slash are
// replaced, whatever the platform.
TEST(SpoolNameTest, WholeNameAndNoWayOut) {
  struct Case {
    const char* site;
    const char* expected;
  } cases[] = {
      {"uuhost", "uuhost"},
      {"uu.host name", "uu_host.name"},
      {"my.big site", "my_big.site"},
      {"longsitename1", "longsitename1"},  // not cut to 8 characters
      {"../etc", "___etc"},
      {"a/b\\c", "a_b_c"},
      {"..", "__"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SpoolName(c.site), c.expected) << c.site;
}

}  // namespace
}  // namespace zk
