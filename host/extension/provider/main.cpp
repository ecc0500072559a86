// Burrowgate: the packet-tunnel extension the tunnel service starts.
#include "host/extension/provider/burrowgate_provider.h"

int main(int argc, char** argv)
{
    return kelvo::netext::kelvoExtensionMain(argc, argv, [] { return std::make_unique<kelvo::BurrowgateProvider>(); });
}
