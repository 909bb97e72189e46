/*
 * Tests the OS helpers. Version text is parsed as four dot-separated numbers followed by optional
 * service-pack text. The version query yields a value only when QZWLAN_OSVERSION holds such text.
 * The user name is the login name unless a test sets one, and ResetForTest restores it.
 */
#include "platform/osinfo/osinfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using qz::osinfo::ParseOsVersion;

TEST(OsInfoTest, ParsesVersionText) {
    auto v = ParseOsVersion("2.5.1.2600 Service Pack 2");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->platformId, 2u);
    EXPECT_EQ(v->major, 5u);
    EXPECT_EQ(v->minor, 1u);
    EXPECT_EQ(v->build, 2600u);
    EXPECT_EQ(v->servicePack, "Service Pack 2");
    // With nothing after the build number, the service pack reads as an empty string.
    EXPECT_EQ(ParseOsVersion("2.5.0.2195")->servicePack, "");
}

TEST(OsInfoTest, RejectsMalformedVersionText) {
    // Each of these is refused: empty text, three or five fields, a non-digit field, an empty
    // field, and a build number too large for its field.
    for (const char* bad :
         {"", "2.5.1", "2.5.1.2600.1", "a.5.1.2600", "2..1.2600", "2.5.1.99999999999"}) {
        EXPECT_FALSE(ParseOsVersion(bad)) << bad;
    }
}

TEST(OsInfoTest, VersionQueryFailsOnLinuxUnlessGiven) {
    unsetenv("QZWLAN_OSVERSION");
    qz::osinfo::ResetForTest();
    EXPECT_FALSE(qz::osinfo::QueryOsVersion());
    setenv("QZWLAN_OSVERSION", "2.5.0.2195", 1);
    ASSERT_TRUE(qz::osinfo::QueryOsVersion());
    EXPECT_EQ(qz::osinfo::QueryOsVersion()->major, 5u);
    unsetenv("QZWLAN_OSVERSION");
}

TEST(OsInfoTest, UserNameIsTheLoginNameAndCanBeSet) {
    qz::osinfo::ResetForTest();
    EXPECT_FALSE(qz::osinfo::UserName().empty());
    // A 40-character name is stored and read back whole, with no truncation.
    const std::string longName(40, 'u');
    qz::osinfo::SetUserNameForTest(longName);
    EXPECT_EQ(qz::osinfo::UserName(), longName);
    qz::osinfo::ResetForTest();
}

}  // namespace
