/*
 * Checks shared definitions. The RPC globals are already set at start-up to the named-pipe
 * protocol and endpoint, with no string binding yet. It also checks the form of the version
 * marker, the two mutex names and the host name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Definitions.h"

TEST(Definitions, RpcVariablesAreSetBeforeMain)
{
    ASSERT_NE(nullptr, RpcProtocolSequence);
    ASSERT_NE(nullptr, RpcEndpoint);
    EXPECT_STREQ(L"ncacn_np", RpcProtocolSequence);
    EXPECT_STREQ(L"\\pipe\\ZELVAN_LUMVIK_SERVICEPIPE", RpcEndpoint);
    EXPECT_EQ(RPC_ENDPOINT, RpcEndpoint);   // the constant itself, not a copy
    EXPECT_EQ(nullptr, RpcStringBinding);
}

TEST(Definitions, MarkerEndsWithOneBlankAndMutexesAreGlobal)
{
    size_t n = std::strlen(VERSION_RESPONSE_MARKER);
    ASSERT_GT(n, 2u);
    // The marker must end in exactly one space: the last character is a space, the one before it
    // is not.
    EXPECT_EQ(' ', VERSION_RESPONSE_MARKER[n - 1]);
    EXPECT_NE(' ', VERSION_RESPONSE_MARKER[n - 2]);
    EXPECT_EQ(0, wcsncmp(PANEL_MUTEX_NAME, L"Global\\", 7));
    EXPECT_EQ(0, wcsncmp(SERVICE_MUTEX_NAME, L"Global\\", 7));
    EXPECT_GT(std::strlen(VERSION_CHECK_HOST), 0u);
}
