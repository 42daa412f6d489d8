// The table of attribute hashes on a team store: added to a store of this schema version without
// changing its version, and never a reason to call a member's role read-only.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "commentattrfile.h"
#include "operations.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace {

class PgCommentAttributes : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("xattr");
    }
    std::unique_ptr<Store> open(const std::string& location) {
        std::string error;
        std::unique_ptr<Store> store = OpenStoreAt(location, error);
        EXPECT_NE(store, nullptr) << error;
        if (store) store->SetWritesCommentAttributes(true);
        return store;
    }
    std::string location_;
};

TEST_F(PgCommentAttributes, aStoreWithoutTheTableGetsItAndAMemberWithoutRightsOnItStillWritesNotes) {
    TempProgramFolder folder;
    const std::string file = folder.file("a.txt");
    { std::ofstream(file) << "a"; }
    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    // A store as a program of this schema version made it before the table existed, whose members
    // may not create tables.
    open(location_);
    ASSERT_TRUE(team.exec("DROP TABLE velumark_xattr").ok());
    ASSERT_TRUE(team.exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC").ok());
    const std::string database = team.exec("SELECT current_database()").text(0, 0);
    const std::string member = "member_" + database;
    std::string error;
    ASSERT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + member + " LOGIN", error)) << error;
    ASSERT_TRUE(team.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + member).ok());
    ASSERT_TRUE(team.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + member).ok());
    const std::string memberLocation = location_.substr(0, location_.rfind(" user=")) + " user=" + member;

    const auto save = [&](Store& store, const std::string& text) {
        const SaveItemResult r = AddItem(store, file, TextItem("备注", text), "2026-12-16 09:00:00");
        ASSERT_TRUE(r.done()) << r.error;
    };
    {
        std::unique_ptr<Store> store = open(memberLocation);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->readOnly());
        EXPECT_FALSE(store->KeepsAttributeHashes());
        save(*store, "成员");
        EXPECT_EQ(Attribute(file), std::nullopt) << "nothing is written whose hash cannot be kept";
    }
    {
        // The owner's program makes the table; the version stays what older programs read.
        std::unique_ptr<Store> store = open(location_);
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->KeepsAttributeHashes());
        save(*store, "所有者");
        EXPECT_EQ(Attribute(file), "备注：所有者");
        EXPECT_EQ(Rows(team.exec("SELECT version FROM velumark_schema")), std::vector<std::string>{"2"});
        EXPECT_EQ(Rows(team.exec("SELECT convert_from(pathname, 'UTF8') FROM velumark_xattr")),
                  std::vector<std::string>{file});
    }
    {
        // Without rights on the new table the member is not read-only.
        std::unique_ptr<Store> store = open(memberLocation);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->readOnly());
        EXPECT_FALSE(store->KeepsAttributeHashes());
    }
    ASSERT_TRUE(team.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON velumark_xattr TO " + member).ok());
    {
        // With them, the owner's text is Velumark's for the member too.
        std::unique_ptr<Store> store = open(memberLocation);
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->KeepsAttributeHashes());
        save(*store, "成员二");
        EXPECT_EQ(Attribute(file), "备注：成员二");
    }
}

}  // namespace
