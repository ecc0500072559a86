/*
 * Simulates a UDP network inside one process. bind registers a MemoryBinding in bound_ under its
 * address string. A binding's send turns each datagram into a Packet whose source is its own
 * address and port, and passes it to deliver. deliver logs the packet, runs the filter, and queues
 * it in the binding registered for the destination host, which wakes that binding's receive. One
 * network mutex guards the map, filter and log, and each binding's mutex guards its inbox; when
 * both are held, the network lock is always taken first.
 */
#include "memory_network.h"

#include <cerrno>
#include <cstring>

namespace kelvo::testing {

class MemoryNetwork::MemoryBinding final : public io::Binding {
public:
    MemoryBinding(MemoryNetwork& network, std::string address) : network_(network), address_(std::move(address)) {}
    // Takes the network lock to unregister, so a deliver that already found this binding finishes
    // its enqueue before the members are destroyed.
    ~MemoryBinding() override
    {
        std::lock_guard lock(network_.mutex_);
        network_.bound_.erase(address_);
    }

    int open(uint16_t port) override
    {
        std::lock_guard lock(mutex_);
        // Port 0 gets a fixed port rather than an ephemeral one, so the source endpoint that send
        // builds is predictable.
        port_ = port == 0 ? 51820 : port;
        open_ = true;
        return port_;
    }
    void close() override
    {
        {
            std::lock_guard lock(mutex_);
            // Queued packets are dropped on close, and the notify below wakes any blocked receive,
            // which then returns -ECANCELED.
            open_ = false;
            inbox_.clear();
        }
        ready_.notify_all();
    }
    int setFwmark(uint32_t) override { return 0; }
    size_t receivePaths() const override { return 1; }
    int receive(size_t, std::span<io::Datagram> out) override
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !open_ || !inbox_.empty(); });
        if (!open_)
            return -ECANCELED;
        size_t n = 0;
        while (n < out.size() && !inbox_.empty()) {
            auto& p = inbox_.front();
            // A packet larger than its slot is popped and discarded without using a slot, so the
            // count returned can be smaller than the number of packets consumed.
            if (p.bytes.size() <= out[n].capacity) {
                std::memcpy(out[n].data, p.bytes.data(), p.bytes.size());
                out[n].size = p.bytes.size();
                out[n].endpoint = p.from;
                ++n;
            }
            inbox_.pop_front();
        }
        return int(n);
    }
    int send(const io::Endpoint& to, std::span<const io::Datagram> packets) override
    {
        io::Endpoint from;
        {
            std::lock_guard lock(mutex_);
            if (!open_)
                return -EBADF;
            from = *io::Endpoint::parse(address_ + ":" + std::to_string(port_));
        }
        // The binding lock is released before this loop, so deliver takes only the network lock
        // and then the destination's binding lock, never the reverse.
        for (const auto& d : packets)
            network_.deliver({from, to, std::vector<std::byte>(d.data, d.data + d.size)});
        return 0;
    }

    void enqueue(Packet packet)
    {
        {
            std::lock_guard lock(mutex_);
            // A binding that is not open silently drops what arrives.
            if (!open_)
                return;
            inbox_.push_back(std::move(packet));
        }
        ready_.notify_all();
    }

private:
    MemoryNetwork& network_;
    std::string address_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Packet> inbox_;
    uint16_t port_ = 0;
    bool open_ = false;
};

std::unique_ptr<io::Binding> MemoryNetwork::bind(const std::string& address)
{
    auto binding = std::make_unique<MemoryBinding>(*this, address);
    std::lock_guard lock(mutex_);
    // A later bind to the same address replaces the earlier one in the map.
    bound_[address] = binding.get();
    return binding;
}

void MemoryNetwork::setFilter(Filter filter)
{
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
}

// The network lock is held while a packet is handed over, so a binding
// cannot be destroyed halfway through.
void MemoryNetwork::deliver(Packet packet)
{
    std::lock_guard lock(mutex_);
    log_.push_back(packet); // what was sent, whether or not it arrives
    // The filter receives the packet by reference, so what it changes is what gets delivered; the
    // log keeps the copy taken before filtering.
    if (filter_ && !filter_(packet))
        return;
    std::string host = packet.to.toString();
    // Cuts at the last colon so bracketed IPv6 works: "[2001:db8::1]:443" becomes "[2001:db8::1]",
    // which has to match the bind address exactly.
    host = host.substr(0, host.rfind(':'));
    auto it = bound_.find(host);
    if (it != bound_.end())
        it->second->enqueue(std::move(packet));
}

// Skips both the log and the filter, so injected packets are neither counted by sentOfType nor
// dropped by a filter.
void MemoryNetwork::inject(Packet packet)
{
    std::lock_guard lock(mutex_);
    std::string host = packet.to.toString();
    host = host.substr(0, host.rfind(':'));
    auto it = bound_.find(host);
    if (it != bound_.end())
        it->second->enqueue(std::move(packet));
}

size_t MemoryNetwork::sentOfType(uint8_t type) const
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& p : log_)
        n += !p.bytes.empty() && uint8_t(p.bytes[0]) == type;
    return n;
}

std::vector<MemoryNetwork::Packet> MemoryNetwork::sent() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

namespace {

// Only the first open succeeds; every later one returns -EADDRNOTAVAIL. receive blocks until close
// and then resets closed_, so the next receive blocks again. send always fails.
class NeverRebinds final : public io::Binding {
public:
    int open(uint16_t port) override
    {
        if (opened_++ > 0)
            return -EADDRNOTAVAIL;
        return port == 0 ? 40000 : port;
    }
    void close() override
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_all();
    }
    int setFwmark(uint32_t) override { return 0; }
    size_t receivePaths() const override { return 1; }
    int receive(size_t, std::span<io::Datagram>) override
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return closed_; });
        closed_ = false;
        return -ECANCELED;
    }
    int send(const io::Endpoint&, std::span<const io::Datagram>) override { return -ENETUNREACH; }

private:
    int opened_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<io::Binding> makeBindingThatNeverRebinds() { return std::make_unique<NeverRebinds>(); }

} // namespace kelvo::testing
