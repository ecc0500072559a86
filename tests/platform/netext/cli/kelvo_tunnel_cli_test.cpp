// kelvo-tunnel as a person runs it: usage, the device key and the import of
// a WireGuard configuration file, against the test's own keyring and a fake
// tunnel service. The window's DeviceVault checks what the tool stored.
#include "fake_tunnel_service.h"

#include "host/app/bridge/device_vault.h"
#include "host/shared/keychain_vault.h"
#include "host/shared/tunnel_payload.h"
#include "host/shared/x25519_key.h"
#include "platform/keychain/keychain.h"
#include "platform/netext/common/base64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Exit status and captured output of one tool run. status stays -1 when the shell did not exit
// normally.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& path)
{
    // Reads the whole file as bytes; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Derives the Base64 public key for a Base64 private key, in the form the tool is expected to
// print it. value() throws if either step fails.
std::string publicKeyOf(const std::string& privateBase64)
{
    const auto bytes = kelvo::netext::base64Decode(privateBase64).value();
    return kelvo::x25519PublicKeyBase64(std::as_bytes(std::span(bytes))).value();
}

std::string newPrivateKey()
{
    // Makes a fresh private key and returns its first 32 bytes in Base64, the form a configuration
    // file's PrivateKey line takes.
    const auto key = kelvo::generateX25519PrivateKey().value();
    return kelvo::netext::base64Encode(kelvo::netext::Bytes(reinterpret_cast<const std::uint8_t*>(key.data()),
                                                             reinterpret_cast<const std::uint8_t*>(key.data()) + 32));
}

class KelvoTunnel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named by process id, so concurrent test processes do not share sockets or
        // files.
        dir_ = fs::temp_directory_path() / ("kelvo-tunnel-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // No service listens here unless a test starts the fake one.
        socket_ = (dir_ / "service.sock").string();
        // The keyring is the user's real one, so it is emptied before and after each test to keep
        // the tests independent.
        clearKeyring();
    }
    void TearDown() override
    {
        clearKeyring();
        fs::remove_all(dir_);
    }

    // An ASSERT in a static void helper ends only the helper, not the calling test, but a failed
    // clear is still reported.
    static void clearKeyring() { ASSERT_TRUE(kelvo::KeychainVault().clear()); }

    // The tool with stdin from /dev/null (no terminal to ask on).
    ToolRun tool(const std::string& arguments)
    {
        const auto out = dir_ / "out";
        const auto err = dir_ / "err";
        // KELVO_TUNNEL_PROGRAM is the tool's path. Arguments pass unquoted through the shell, so
        // each test writes them as separate words. Output goes to files that are read back and
        // then removed, so the next run starts fresh.
        const std::string command = std::string(KELVO_TUNNEL_PROGRAM) + " --socket " + socket_ + " " + arguments
                                    + " <" + "/dev/null >" + out.string() + " 2>" + err.string();
        const int raw = std::system(command.c_str());
        // WEXITSTATUS is meaningful only when WIFEXITED holds; otherwise the run is marked -1.
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), readAll(err)};
        fs::remove(out);
        fs::remove(err);
        // Every run's output is kept so the last test can search all of it for key material.
        transcript_ += run.out + run.err;
        return run;
    }

    // What the window's "getPublicKey" answers.
    static std::string windowPublicKey()
    {
        // The window's vault reads the system keychain, the same store the tool writes to, so
        // equality shows both agree on the key.
        kelvo::bridge::DeviceVault vault(kelvo::keychain::Keychain::system());
        const auto key = vault.publicKey();
        // publicKey answers a variant. Any alternative other than text is reported as a marker
        // string that never equals a key.
        if (const auto* text = std::get_if<QString>(&key))
            return text->toStdString();
        return "(failed)";
    }

    static std::string storedPrivateKey()
    {
        const auto stored = kelvo::KeychainVault().read(kelvo::KeychainVault::kPrivateKeyAccount);
        // An empty string means no key: either the read failed or no private key is stored.
        if (!stored || !stored->has_value())
            return {};
        const auto view = (*stored)->view();
        return kelvo::netext::base64Encode(kelvo::netext::Bytes(view.begin(), view.end()));
    }

    fs::path writeConfig(const std::string& name, const std::string& privateKey, const std::string& extra = {})
    {
        const auto path = dir_ / name;
        std::ofstream(path) << "[Interface]\n" << (privateKey.empty() ? "" : "PrivateKey = " + privateKey + "\n")
                            << "Address = 10.0.0.2/32, fd00::2/128\nDNS = 10.0.0.1\nMTU = 1380\n\n[Peer]\n"
                               "PublicKey = IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI=\n"
                               "Endpoint = 192.0.2.1:51820\nAllowedIPs = 0.0.0.0/0, ::/0\n"
                            << extra;
        return path;
    }

    fs::path dir_;
    std::string socket_;
    std::string transcript_;
};

TEST_F(KelvoTunnel, UsageIsExplainedAndOptionsAreNeverNames)
{
    struct Case {
        std::string arguments;
        int status;
        std::string inOut;
        std::string inErr;
    };
    // Each case needs a status and a text to appear in stdout and stderr. An empty expected text
    // always matches, since find of an empty string returns 0. Status 2 marks usage errors, and
    // list exits 1 because nothing listens on socket_.
    const std::vector<Case> cases = {
        {"--help", 0, "usage: kelvo-tunnel", ""},
        {"-h", 0, "usage: kelvo-tunnel", ""},
        {"start home --help", 0, "import NAME FILE", ""},
        {"", 2, "", "missing command"},
        {"--bogus list", 2, "", "unknown option --bogus"},
        {"frobnicate", 2, "", "unknown command frobnicate"},
        {"start --wait connected", 2, "", "start: missing argument"},
        {"start home --wait", 2, "", "--wait needs a value"},
        {"start home --wait sideways", 2, "", "unknown status sideways"},
        {"start home --timeout soon", 2, "", "--timeout needs a number"},
        {"key --replace-key", 2, "", "unknown option --replace-key for key"},
        {"import home", 2, "", "import: missing argument"},
        {"import --dry-run home", 2, "", "import: missing argument"},
        {"remove a b", 2, "", "unexpected argument b"},
        {"save home", 2, "", "either --payload FILE or --no-payload"},
        {"list", 1, "", "cannot reach the tunnel service"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << c.arguments << ": " << run.out;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.arguments << ": " << run.err;
    }
}

TEST_F(KelvoTunnel, KeyOnFirstUseIsTheKeyTheWindowReads)
{
    const ToolRun first = tool("key");
    ASSERT_EQ(first.status, 0) << first.err;
    // The key command prints the public key on its first line. Later runs must print the same
    // output, so the key is created once and then kept.
    const std::string key = first.out.substr(0, first.out.find('\n'));
    EXPECT_EQ(key.size(), kelvo::kX25519KeyBase64Length);
    EXPECT_EQ(windowPublicKey(), key);
    EXPECT_EQ(tool("key").out, first.out);
}

TEST_F(KelvoTunnel, RotationChangesTheKeyUnlessATunnelRuns)
{
    const std::string before = tool("key").out;
    {
        // The tool treats a tunnel with status 3 as running, so rotation is refused and the key is
        // unchanged.
        FakeTunnelService service(socket_);
        service.addTunnel("office", 3);
        const ToolRun refused = tool("key --rotate");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("office is running"), std::string::npos) << refused.err;
        EXPECT_EQ(tool("key").out, before);
    }
    // The first service's destructor unlinked the socket, so this one binds anew on the same path.
    // With status 1 the tunnel does not block rotation.
    FakeTunnelService service(socket_);
    service.addTunnel("office", 1);
    const ToolRun rotated = tool("key --rotate");
    ASSERT_EQ(rotated.status, 0) << rotated.err;
    EXPECT_NE(rotated.out, before);
    // The rotated output is exactly the new public key and a newline, and the window reads the
    // same key.
    EXPECT_EQ(windowPublicKey() + "\n", rotated.out);
}

TEST_F(KelvoTunnel, ImportSavesThePayloadAndTheKey)
{
    FakeTunnelService service(socket_);
    const std::string privateKey = newPrivateKey();
    // PersistentKeepalive is passed as extra so that the payload's keepalive can be checked.
    const auto file = writeConfig("home.conf", privateKey, "PersistentKeepalive = 25\n");

    const ToolRun run = tool("import home " + file.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // The file's private key becomes the device key, so its public key is both printed and read by
    // the window.
    EXPECT_NE(run.out.find(publicKeyOf(privateKey)), std::string::npos);
    EXPECT_EQ(windowPublicKey(), publicKeyOf(privateKey));

    const auto changes = service.changes();
    ASSERT_EQ(changes.size(), 1u);
    // The save request nests the configuration. The payload's Base64 bytes sit under
    // providerConfiguration.payload.data and must decode into a TunnelPayload.
    const auto& saved = changes[0]["configuration"];
    EXPECT_EQ(saved["name"], "home");
    EXPECT_EQ(saved["extension"], "Burrowgate");
    const auto payload = kelvo::netext::base64Decode(saved["providerConfiguration"]["payload"]["data"].get<std::string>());
    ASSERT_TRUE(payload);
    const auto decoded = kelvo::TunnelPayload::decode(std::as_bytes(std::span(*payload)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->endpointID, "home");
    EXPECT_EQ(decoded->endpoint, "192.0.2.1:51820");
    EXPECT_EQ(decoded->mtu, 1380);
    EXPECT_EQ(decoded->keepalive, 25);
}

TEST_F(KelvoTunnel, ImportWithoutPrivateKeyKeepsTheDeviceKey)
{
    FakeTunnelService service(socket_);
    const auto file = writeConfig("home.conf", "");
    // With no stored key and no PrivateKey in the file, import fails, sends nothing to the service
    // and stores no key.
    const ToolRun noKeyYet = tool("import home " + file.string());
    EXPECT_EQ(noKeyYet.status, 1);
    EXPECT_NE(noKeyYet.err.find("run kelvo-tunnel key"), std::string::npos) << noKeyYet.err;
    EXPECT_TRUE(service.changes().empty());
    EXPECT_EQ(storedPrivateKey(), "");

    // Once key has created a device key, the same file imports and keeps that key instead of
    // replacing it.
    const std::string deviceKey = tool("key").out;
    const ToolRun run = tool("import home " + file.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(deviceKey), std::string::npos) << run.out;
    EXPECT_EQ(service.changes().size(), 1u);
    EXPECT_EQ(tool("key").out, deviceKey);
}

TEST_F(KelvoTunnel, RefusedImportsChangeNothing)
{
    FakeTunnelService service(socket_);
    const std::string deviceKey = tool("key").out;
    const std::string otherKey = newPrivateKey();

    struct Case {
        std::string title;
        std::string arguments;
        std::string inErr;
    };
    const auto refusedFile = writeConfig("two.conf", otherKey, "[Peer]\nPublicKey = x\n");
    const auto otherFile = writeConfig("other.conf", otherKey);
    // The name Home is refused although home is accepted. A different key in the file needs
    // --replace-key when stdin is not a terminal. The dry run expects an empty stderr fragment,
    // which any output matches.
    const std::vector<Case> cases = {
        {"a file the payload cannot carry", "import home " + refusedFile.string(),
         refusedFile.string() + ":11: a second [Peer]"},
        {"a missing file", "import home " + (dir_ / "none.conf").string(), "cannot read"},
        {"a name that cannot identify the tunnel", "import Home " + otherFile.string(), "cannot identify"},
        {"another key, no terminal, no --replace-key", "import home " + otherFile.string(), "--replace-key"},
        {"a dry run", "import home " + otherFile.string() + " --dry-run", ""},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        // Only the dry run exits 0. After every case the service has recorded nothing and the
        // device key is unchanged.
        EXPECT_EQ(run.status, c.title == "a dry run" ? 0 : 1) << c.title << ": " << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.title << ": " << run.err;
        EXPECT_TRUE(service.changes().empty()) << c.title;
        EXPECT_EQ(tool("key").out, deviceKey) << c.title;
    }
    const ToolRun dryRun = tool("import home " + otherFile.string() + " --dry-run");
    // The dry run prints the payload as JSON and the file key's public key without storing either.
    EXPECT_NE(dryRun.out.find("\"endpointID\": \"home\""), std::string::npos) << dryRun.out;
    EXPECT_NE(dryRun.out.find(publicKeyOf(otherKey)), std::string::npos);

    // Replacing the key is refused while a tunnel runs, even when asked for.
    service.addTunnel("office", 2);
    // A tunnel with status 2 also counts as running, so even an explicit --replace-key is refused.
    const ToolRun running = tool("import home " + otherFile.string() + " --replace-key");
    EXPECT_EQ(running.status, 1);
    EXPECT_NE(running.err.find("office is running"), std::string::npos) << running.err;
    EXPECT_TRUE(service.changes().empty());
    EXPECT_EQ(tool("key").out, deviceKey);
}

TEST_F(KelvoTunnel, NoPrivateKeyReachesOutputOrFiles)
{
    FakeTunnelService service(socket_);
    tool("key");
    tool("key --rotate");
    const std::string rotatedKey = storedPrivateKey();
    const std::string fileKey = newPrivateKey();
    const auto file = writeConfig("home.conf", fileKey);
    tool("import home " + file.string() + " --dry-run");
    // The replacing import stores fileKey. The next two imports are rejected, one for its Table
    // line and one for a key cut to 40 characters, so the stored key must still equal fileKey
    // afterwards.
    tool("import home " + file.string() + " --replace-key");
    tool("import home " + writeConfig("bad.conf", fileKey, "Table = off\n").string());
    tool("import home " + writeConfig("badkey.conf", fileKey.substr(0, 40)).string());
    ASSERT_EQ(storedPrivateKey(), fileKey);
    ASSERT_FALSE(rotatedKey.empty());

    for (const auto& secret : {rotatedKey, fileKey}) {
        // A third of the Base64 text is far more than chance would match.
        const std::string piece = secret.substr(0, 16);
        // Two separate 16-character slices, from offsets 0 and 24, are searched, so output that
        // shows only part of a key is still caught.
        EXPECT_EQ(transcript_.find(piece), std::string::npos);
        EXPECT_EQ(transcript_.find(secret.substr(24, 16)), std::string::npos);
        // Nothing the tool wrote holds it: the home (with the keyring's own
        // encrypted file) and the working folder, apart from the test's
        // configuration files.
        for (const auto& root : {fs::path(std::getenv("HOME")), dir_}) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                // Configuration files are skipped because the test wrote the keys into them
                // itself. Only the first slice is searched for in files.
                if (!entry.is_regular_file() || entry.path().extension() == ".conf")
                    continue;
                EXPECT_EQ(readAll(entry.path()).find(piece), std::string::npos) << entry.path();
            }
        }
    }
}

} // namespace
