// What the shared queue takes from a record without a database: the numbers of its recipients file, and
// the DSN as the programs show it.
#include "queue/shared_enqueue.h"
#include "store/db/connection_string.h"

#include <gtest/gtest.h>

namespace {

TEST(OutboxNumbers, RecipientsAsTheGatewaySendsThem) {
    EXPECT_EQ(outbox_numbers("13900000001\n 139 0000 0002 \n\n13900000003-13900000005\n*13900000009\n13900000010", 100),
              (std::vector<std::string>{"13900000001", "13900000002", "13900000003", "13900000004", "13900000005"}));
    // A range that names no numbers stays as written, for the gateway to report.
    EXPECT_EQ(outbox_numbers("13900000009-13900000001", 100), (std::vector<std::string>{"13900000009-13900000001"}));
    EXPECT_FALSE(outbox_numbers("13900000000-13900000100", 100));
    EXPECT_TRUE(outbox_numbers("13900000000-13900000099", 100));
}

TEST(DsnForDisplay, LeavesPasswordsOut) {
    EXPECT_EQ(dsn_for_display("postgresql://gw:secret@db.example/vmsms"), "user=gw dbname=vmsms host=db.example");
    EXPECT_EQ(dsn_for_display("host=db password=secret dbname=vmsms"), "dbname=vmsms host=db");
    EXPECT_EQ(dsn_for_display("postgresql:///vmsms?host=/tmp"), "dbname=vmsms host=/tmp");
}

} // namespace
