/*
 * Opens sessions on one manager to show that ids count up from 1, that closing one leaves the
 * others valid, and that a closed id does not come back.
 */
#include "api/session_manager.h"

#include <gtest/gtest.h>

using namespace nKavri_3_0;

TEST(SessionManager, IdsCountUpAndAreNotReused)
{
    tStatus l_Status;
    cSessionManager l_Manager(l_Status);
    u64 l_Ids[3] = {};
    for (u64& l_rId : l_Ids) l_Manager.OpenSession(&l_rId, l_Status);
    ASSERT_FALSE(l_Status.IsError());
    EXPECT_EQ(1u, l_Ids[0]);
    EXPECT_EQ(2u, l_Ids[1]);
    EXPECT_EQ(3u, l_Ids[2]);

    l_Manager.CloseSession(2);
    EXPECT_FALSE(l_Manager.IsValidSession(&l_Ids[1]));
    EXPECT_TRUE(l_Manager.IsValidSession(&l_Ids[2]));
    EXPECT_EQ(2u, l_Manager.GetOpenSessionCount());
    l_Manager.CloseSession(77); // not open: nothing changes
    EXPECT_EQ(2u, l_Manager.GetOpenSessionCount());

    // Two sessions are open now, so reusing 2 or deriving the id from the open count would fail
    // here.
    u64 l_Next = 0;
    l_Manager.OpenSession(&l_Next, l_Status);
    EXPECT_EQ(4u, l_Next);
    const u64 l_Zero = 0;
    EXPECT_FALSE(l_Manager.IsValidSession(&l_Zero));
    EXPECT_FALSE(l_Manager.IsValidSession(nullptr));
}
