// The provider's outside world on a real system: the information file
// beside the executable, the keychain and the WireGuard engine.
#include "host/extension/adapter/tun_descriptor.h"
#include "host/extension/provider/burrowgate_provider.h"
#include "host/shared/keychain_vault.h"
#include "platform/bundle/bundle_info.h"

#include <chrono>

namespace kelvo {

namespace {

std::int64_t systemNow()
{
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, the same unit as the handshake seconds times 1000
    // that HandshakeGate compares against.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

BurrowgateProvider::Environment BurrowgateProvider::systemEnvironment()
{
    Environment environment;
    // The access group comes from the bundle information. When it is absent, buildConfiguration
    // fails.
    environment.keychainAccessGroup = [] { return bundle::BundleInfo::main().string(bundle::kKeychainAccessGroupKey); };
    environment.readPrivateKey = [](const std::string& accessGroup) {
        // Each read uses a fresh vault scoped to that group. It only reads the private-key item
        // and never creates one, unlike privateKey().
        return KeychainVault(accessGroup).read(KeychainVault::kPrivateKeyAccount);
    };
    environment.makeAdapter = [](netext::PacketTunnelProvider& provider, adapter::LogHandler log) {
        // settingsWait and path watching keep their default values.
        adapter::WireGuardTunnelAdapter::Options options;
        options.bridge = adapter::wireGuardEngineBridge();
        options.findTunDescriptor = adapter::findTunDescriptor;
        return std::unique_ptr<adapter::TunnelAdapter>(
            new adapter::WireGuardTunnelAdapter(provider, std::move(log), std::move(options)));
    };
    environment.nowMilliseconds = systemNow;
    return environment;
}

// The default constructor wires in the real system. Tests pass their own Environment.
BurrowgateProvider::BurrowgateProvider() : BurrowgateProvider(systemEnvironment()) {}

} // namespace kelvo
