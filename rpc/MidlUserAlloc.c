/* The allocation hooks of the generated stubs, on the C run time's heap.
   Both programs link them once, through either stub library. */
#include <rpc.h>
#include <stdlib.h>

void* __RPC_USER MIDL_user_allocate(size_t size)
{
    return malloc(size);
}

void __RPC_USER MIDL_user_free(void* block)
{
    free(block);
}
