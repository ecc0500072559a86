// kelvo-tunnel: the command-line tool for the tunnel service.
#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/provider_configuration.h"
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

namespace {

constexpr const char* kDefaultSocket = "/run/kelvo-tunneld.sock";
constexpr const char* kDefaultExtension = "Burrowgate";
constexpr std::array<const char*, 6> kStatusNames{"invalid", "disconnected", "connecting", "connected", "reasserting",
                                                  "disconnecting"};
constexpr auto kWaitStep = std::chrono::milliseconds(100);
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;

void usage()
{
    std::cerr << "usage: kelvo-tunnel [--socket PATH] COMMAND\n"
                 "  list\n"
                 "  save NAME --payload FILE [--payload-as-text] [--extension NAME]\n"
                 "  save NAME --no-payload [--extension NAME]\n"
                 "  remove NAME\n"
                 "  start NAME [--wait STATUS] [--timeout SECONDS]\n"
                 "  stop NAME [--wait STATUS] [--timeout SECONDS]\n"
                 "  status NAME [--wait STATUS] [--timeout SECONDS]\n"
                 "  handshake NAME            send the handshake query, print the reply\n"
                 "  message NAME HEX          send any message, print the reply in hex\n"
                 "STATUS is one of: invalid disconnected connecting connected reasserting disconnecting\n";
}

std::string statusName(long long value)
{
    return isValidStatusNumber(value) ? kStatusNames[static_cast<std::size_t>(value)] : "unknown";
}

int statusNumber(const std::string& name)
{
    for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
        if (name == kStatusNames[i])
            return static_cast<int>(i);
    }
    return -1;
}

int reportFailure(const std::optional<nlohmann::json>& reply)
{
    if (!reply) {
        std::cerr << "kelvo-tunnel: the tunnel service did not answer\n";
        return kExitError;
    }
    const auto& error = (*reply)["error"];
    std::cerr << "kelvo-tunnel: " << error.value("message", std::string("request failed")) << " ("
              << error.value("domain", std::string()) << " " << error.value("code", 0LL) << ")\n";
    return kExitError;
}

bool succeeded(const std::optional<nlohmann::json>& reply)
{
    return reply && reply->value("ok", false);
}

void printLastError(const nlohmann::json& reply)
{
    const auto it = reply.find("lastError");
    if (it == reply.end() || !it->is_object())
        return;
    std::cout << "last error: " << it->value("domain", std::string()) << " " << it->value("code", 0LL) << " "
              << it->value("message", std::string()) << "\n";
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<Bytes> parseHex(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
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
        auto reply = service.call({{"op", "status"}, {"name", name}});
        if (!succeeded(reply))
            return reportFailure(reply);
        const auto status = (*reply)["status"].get<long long>();
        if (status == wanted || std::chrono::steady_clock::now() >= deadline) {
            std::cout << statusName(status) << "\n";
            printLastError(*reply);
            return status == wanted ? 0 : kExitTimeout;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string socketPath = kDefaultSocket;
    if (args.size() >= 2 && args[0] == "--socket") {
        socketPath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        usage();
        return kExitUsage;
    }
    const std::string command = args[0];
    const std::string name = args.size() > 1 ? args[1] : std::string();

    std::optional<std::string> payloadFile;
    std::string extension = kDefaultExtension;
    bool payloadAsText = false;
    bool noPayload = false;
    std::optional<int> wait;
    double timeout = 30;
    std::vector<std::string> positional;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--payload" && hasValue)
            payloadFile = args[++i];
        else if (a == "--extension" && hasValue)
            extension = args[++i];
        else if (a == "--payload-as-text")
            payloadAsText = true;
        else if (a == "--no-payload")
            noPayload = true;
        else if (a == "--wait" && hasValue) {
            wait = statusNumber(args[++i]);
            if (*wait < 0) {
                usage();
                return kExitUsage;
            }
        } else if (a == "--timeout" && hasValue)
            timeout = std::atof(args[++i].c_str());
        else
            positional.push_back(a);
    }

    ServiceConnection service;
    if (!service.connect(socketPath)) {
        std::cerr << "kelvo-tunnel: cannot reach the tunnel service at " << socketPath << "\n";
        return kExitError;
    }

    if (command == "list") {
        auto reply = service.listAll();
        if (!succeeded(reply))
            return reportFailure(reply);
        for (const auto& entry : (*reply)["configurations"])
            std::cout << entry.value("name", std::string()) << "\t" << statusName(entry.value("status", 0LL)) << "\t"
                      << entry.value("extension", std::string()) << "\n";
        return 0;
    }
    if (name.empty()) {
        usage();
        return kExitUsage;
    }
    if (command == "save") {
        TunnelConfiguration configuration;
        configuration.name = name;
        configuration.extension = extension;
        if (!noPayload) {
            if (!payloadFile) {
                usage();
                return kExitUsage;
            }
            auto text = readFile(*payloadFile);
            if (!text) {
                std::cerr << "kelvo-tunnel: cannot read " << *payloadFile << "\n";
                return kExitError;
            }
            if (payloadAsText)
                configuration.providerConfiguration["payload"] = *text;
            else
                configuration.providerConfiguration["payload"] = Bytes(text->begin(), text->end());
        }
        auto reply = service.call({{"op", "save"}, {"configuration", tunnelConfigurationToJson(configuration)}});
        return succeeded(reply) ? 0 : reportFailure(reply);
    }
    if (command == "remove") {
        auto reply = service.call({{"op", "remove"}, {"name", name}});
        return succeeded(reply) ? 0 : reportFailure(reply);
    }
    if (command == "start" || command == "stop") {
        nlohmann::json request = {{"op", command}, {"name", name}};
        if (command == "start") {
            if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                request["sessionBus"] = bus;
        }
        auto reply = service.call(request);
        if (!succeeded(reply))
            return reportFailure(reply);
        return wait ? waitForStatus(service, name, *wait, timeout) : 0;
    }
    if (command == "status") {
        if (wait)
            return waitForStatus(service, name, *wait, timeout);
        auto reply = service.call({{"op", "status"}, {"name", name}});
        if (!succeeded(reply))
            return reportFailure(reply);
        std::cout << statusName((*reply)["status"].get<long long>()) << "\n";
        printLastError(*reply);
        return 0;
    }
    if (command == "handshake" || command == "message") {
        Bytes message{0x01};
        if (command == "message") {
            auto parsed = positional.empty() ? std::optional<Bytes>(Bytes{}) : parseHex(positional[0]);
            if (!parsed) {
                usage();
                return kExitUsage;
            }
            message = *parsed;
        }
        auto reply = service.call({{"op", "message"}, {"name", name}, {"data", base64Encode(message)}});
        if (!succeeded(reply))
            return reportFailure(reply);
        const auto& data = (*reply)["data"];
        if (!data.is_string()) {
            std::cout << "(no data)\n";
            return 0;
        }
        auto bytes = base64Decode(data.get_ref<const std::string&>()).value_or(Bytes{});
        if (command == "handshake") {
            std::cout << std::string(bytes.begin(), bytes.end()) << "\n";
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            for (auto b : bytes)
                std::cout << kDigits[b >> 4] << kDigits[b & 0xF];
            std::cout << "\n";
        }
        return 0;
    }
    usage();
    return kExitUsage;
}
