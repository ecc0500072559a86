// Burrowgate: the packet-tunnel extension the tunnel service starts.
#include "host/extension/provider/burrowgate_provider.h"

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Before the private key is ever read: no core dump holds it, and no
    // other process of the same user may read this memory or take its
    // descriptors. The tunnel service, as root, still marks its sockets.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return 1;
    return kelvo::netext::kelvoExtensionMain(argc, argv, [] { return std::make_unique<kelvo::BurrowgateProvider>(); });
}
