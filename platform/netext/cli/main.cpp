// kelvo-tunnel: the command-line tool for the tunnel service and the
// device key.
#include "platform/netext/cli/command_line.h"
#include "platform/netext/cli/exit_codes.h"
#include "platform/netext/cli/import_command.h"
#include "platform/netext/cli/key_command.h"
#include "platform/netext/common/provider_configuration.h"
#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/tunnel_configuration.h"
#include "platform/netext/common/vpn_status.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kelvo::netext;
using namespace kelvo::cli;

namespace {

// Used unless --socket names another path.
constexpr const char* kDefaultSocket = "/run/kelvo-tunneld.sock";
// The extension that save records when --extension is not given.
constexpr const char* kDefaultExtension = "Burrowgate";
// Each name's index is the status number the service reports; statusName and statusNumber convert
// through this array.
constexpr std::array<const char*, 6> kStatusNames{"invalid", "disconnected", "connecting", "connected", "reasserting",
                                                  "disconnecting"};
// The pause between status polls in waitForStatus.
constexpr auto kWaitStep = std::chrono::milliseconds(100);
// How long --wait waits when --timeout is not given.
constexpr double kDefaultTimeoutSeconds = 30;

constexpr const char* kUsage =
    "usage: kelvo-tunnel [--socket PATH] COMMAND [ARGUMENTS]\n"
    "  key [--rotate]            print the device's public key (created on first use);\n"
    "                            --rotate makes a new one (refused while a tunnel runs)\n"
    "  import NAME FILE [--replace-key] [--dry-run]\n"
    "                            save a WireGuard configuration file as the tunnel NAME;\n"
    "                            its private key becomes the device key\n"
    "  list\n"
    "  save NAME --payload FILE [--payload-as-text] [--extension NAME]\n"
    "  save NAME --no-payload [--extension NAME]\n"
    "  remove NAME\n"
    "  start NAME [--wait STATUS] [--timeout SECONDS]\n"
    "  stop NAME [--wait STATUS] [--timeout SECONDS]\n"
    "  status NAME [--wait STATUS] [--timeout SECONDS]\n"
    "  handshake NAME            send the handshake query, print the reply\n"
    "  message NAME [HEX]        send any message, print the reply in hex\n"
    "STATUS is one of: invalid disconnected connecting connected reasserting disconnecting\n"
    "The service's socket defaults to /run/kelvo-tunneld.sock. -h, --help: this text.\n";

const std::vector<CommandSpec>& commandSpecs()
{
    // Each entry gives the name, the minimum and maximum positional counts, the options that take
    // a value and the flags. The parser rejects any option not listed for the command. message
    // takes an optional HEX, and every command from save on needs a NAME.
    static const std::vector<CommandSpec> specs = {
        {"key", 0, 0, {}, {"--rotate"}},
        {"import", 2, 2, {}, {"--replace-key", "--dry-run"}},
        {"list", 0, 0, {}, {}},
        {"save", 1, 1, {"--payload", "--extension"}, {"--payload-as-text", "--no-payload"}},
        {"remove", 1, 1, {}, {}},
        {"start", 1, 1, {"--wait", "--timeout"}, {}},
        {"stop", 1, 1, {"--wait", "--timeout"}, {}},
        {"status", 1, 1, {"--wait", "--timeout"}, {}},
        {"handshake", 1, 1, {}, {}},
        {"message", 1, 2, {}, {}},
    };
    return specs;
}

// A usage problem prints the message and the full usage text, then exits with code 2.
int usageError(const std::string& message)
{
    std::cerr << "kelvo-tunnel: " << message << "\n" << kUsage;
    return kExitUsage;
}

std::string statusName(long long value)
{
    // Numbers that isValidStatusNumber rejects print as "unknown" instead of indexing the array.
    return isValidStatusNumber(value) ? kStatusNames[static_cast<std::size_t>(value)] : "unknown";
}

int statusNumber(const std::string& name)
{
    for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
        if (name == kStatusNames[i])
            return static_cast<int>(i);
    }
    // -1 marks a name that is not a status; runServiceCommand turns it into a usage error.
    return -1;
}

int reportFailure(const std::optional<nlohmann::json>& reply)
{
    if (!reply) {
        std::cerr << "kelvo-tunnel: the tunnel service did not answer\n";
        return kExitError;
    }
    // The reply's error object supplies the message, domain and code, each with a default when it
    // is absent.
    const auto& error = (*reply)["error"];
    std::cerr << "kelvo-tunnel: " << error.value("message", std::string("request failed")) << " ("
              << error.value("domain", std::string()) << " " << error.value("code", 0LL) << ")\n";
    return kExitError;
}

bool succeeded(const std::optional<nlohmann::json>& reply)
{
    // A reply counts as success only when it exists and its ok field is true.
    return reply && reply->value("ok", false);
}

void printLastError(const nlohmann::json& reply)
{
    const auto it = reply.find("lastError");
    // Nothing is printed when the reply has no lastError object.
    if (it == reply.end() || !it->is_object())
        return;
    std::cout << "last error: " << it->value("domain", std::string()) << " " << it->value("code", 0LL) << " "
              << it->value("message", std::string()) << "\n";
}

std::optional<std::string> readFile(const std::string& path)
{
    // Binary mode keeps the file's bytes unchanged, for payloads sent as bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<Bytes> parseHex(const std::string& text)
{
    // Each byte needs two digits. Example: "0aff" gives 0x0a and 0xff, while "abc" is refused for
    // its odd length.
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        // A pair with a character that is not a hex digit stops strtol early, so end falls short
        // of the terminator and the whole text is refused.
        if (*end != '\0')
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// Polls the status until it matches or time runs out; prints the final one.
int waitForStatus(ServiceConnection& service, const std::string& name, int wanted, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Each poll sends a new status request over the same connection.
        auto reply = service.call({{"op", "status"}, {"name", name}});
        if (!succeeded(reply))
            return reportFailure(reply);
        const auto status = (*reply)["status"].get<long long>();
        // The deadline is checked only after a status has been read, so even a timeout of zero
        // prints one status. Exit code 3 means time ran out first.
        if (status == wanted || std::chrono::steady_clock::now() >= deadline) {
            std::cout << statusName(status) << "\n";
            printLastError(*reply);
            return status == wanted ? 0 : kExitTimeout;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
}

int save(ServiceConnection& service, const CommandLine& line, const std::string& name)
{
    TunnelConfiguration configuration;
    configuration.name = name;
    configuration.extension = line.value("--extension").value_or(kDefaultExtension);
    const auto payloadFile = line.value("--payload");
    if (payloadFile) {
        auto text = readFile(*payloadFile);
        if (!text) {
            std::cerr << "kelvo-tunnel: cannot read " << *payloadFile << "\n";
            return kExitError;
        }
        // --payload-as-text stores the file as a string; otherwise the same content is sent as
        // bytes. Without --payload the configuration has no payload entry.
        if (line.has("--payload-as-text"))
            configuration.providerConfiguration["payload"] = *text;
        else
            configuration.providerConfiguration["payload"] = Bytes(text->begin(), text->end());
    }
    // A successful save prints nothing; a refused save reports the service's error.
    auto reply = service.call({{"op", "save"}, {"configuration", tunnelConfigurationToJson(configuration)}});
    return succeeded(reply) ? 0 : reportFailure(reply);
}

int exchangeMessage(ServiceConnection& service, const CommandLine& line, const std::string& name)
{
    // The handshake query is the single byte 0x01.
    Bytes message{0x01};
    if (line.command == "message") {
        // message without HEX sends an empty message.
        auto parsed = line.positional.size() < 2 ? std::optional<Bytes>(Bytes{}) : parseHex(line.positional[1]);
        if (!parsed)
            return usageError("message: HEX must be pairs of hexadecimal digits");
        message = *parsed;
    }
    auto reply = service.call({{"op", "message"}, {"name", name}, {"data", base64Encode(message)}});
    if (!succeeded(reply))
        return reportFailure(reply);
    const auto& data = (*reply)["data"];
    // A reply without a data string prints "(no data)" and still exits with zero.
    if (!data.is_string()) {
        std::cout << "(no data)\n";
        return 0;
    }
    // Data that is not valid Base64 prints as empty.
    auto bytes = base64Decode(data.get_ref<const std::string&>()).value_or(Bytes{});
    if (line.command == "handshake") {
        std::cout << std::string(bytes.begin(), bytes.end()) << "\n";
    } else {
        // Example: the bytes 0x0a and 0xff print as "0aff", the same form parseHex reads.
        static constexpr char kDigits[] = "0123456789abcdef";
        for (auto b : bytes)
            std::cout << kDigits[b >> 4] << kDigits[b & 0xF];
        std::cout << "\n";
    }
    return 0;
}

// The commands that only talk to the service.
int runServiceCommand(const CommandLine& line)
{
    std::optional<int> wait;
    // Option values are checked before connecting, so a usage error never needs the service.
    if (const auto wanted = line.value("--wait")) {
        wait = statusNumber(*wanted);
        if (*wait < 0)
            return usageError("unknown status " + *wanted);
    }
    // save needs exactly one of the two options: giving both, or neither, makes the two sides
    // equal.
    if (line.command == "save" && line.has("--no-payload") == line.value("--payload").has_value())
        return usageError("save needs either --payload FILE or --no-payload");
    double timeout = kDefaultTimeoutSeconds;
    if (const auto text = line.value("--timeout")) {
        char* end = nullptr;
        timeout = std::strtod(text->c_str(), &end);
        // An empty value would pass the end check, since strtod then leaves end at the terminator.
        // Negative values are refused too, and so is NaN, which fails every comparison.
        if (text->empty() || *end != '\0' || !(timeout >= 0))
            return usageError("--timeout needs a number of seconds");
    }

    ServiceConnection service;
    if (!service.connect(line.socketPath)) {
        std::cerr << "kelvo-tunnel: cannot reach the tunnel service at " << line.socketPath << "\n";
        return kExitError;
    }
    const std::string& command = line.command;
    if (command == "list") {
        // Each configuration prints as its name, status and extension, separated by tabs.
        auto reply = service.listAll();
        if (!succeeded(reply))
            return reportFailure(reply);
        for (const auto& entry : (*reply)["configurations"])
            std::cout << entry.value("name", std::string()) << "\t" << statusName(entry.value("status", 0LL)) << "\t"
                      << entry.value("extension", std::string()) << "\n";
        return 0;
    }
    // Every command that reaches this point was parsed with at least one positional argument, so
    // NAME exists.
    const std::string& name = line.positional[0];
    if (command == "save")
        return save(service, line, name);
    if (command == "remove") {
        auto reply = service.call({{"op", "remove"}, {"name", name}});
        return succeeded(reply) ? 0 : reportFailure(reply);
    }
    if (command == "start" || command == "stop") {
        nlohmann::json request = {{"op", command}, {"name", name}};
        if (command == "start") {
            // start forwards the caller's session bus address to the service when the variable is
            // set.
            if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                request["sessionBus"] = bus;
        }
        auto reply = service.call(request);
        if (!succeeded(reply))
            return reportFailure(reply);
        // Without --wait the command succeeds as soon as the service accepts the request.
        return wait ? waitForStatus(service, name, *wait, timeout) : 0;
    }
    if (command == "status") {
        if (wait)
            return waitForStatus(service, name, *wait, timeout);
        auto reply = service.call({{"op", "status"}, {"name", name}});
        if (!succeeded(reply))
            return reportFailure(reply);
        // A plain status prints once, with any last error, and exits with zero whatever the status
        // is.
        std::cout << statusName((*reply)["status"].get<long long>()) << "\n";
        printLastError(*reply);
        return 0;
    }
    // Only handshake and message remain at this point.
    return exchangeMessage(service, line, name);
}

} // namespace

int main(int argc, char** argv)
{
    // argv[0] is dropped, so the parser sees only the arguments.
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), commandSpecs(), kDefaultSocket);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << kUsage;
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return usageError(error->message);
    const auto& line = std::get<CommandLine>(parsed);
    // key and import do their own service and keychain work; every other command goes through
    // runServiceCommand.
    if (line.command == "key")
        return runKeyCommand(line);
    if (line.command == "import")
        return runImportCommand(line);
    return runServiceCommand(line);
}
