/*
 * Runs a fixed set of threads that take batches from a shared queue, seal or open them, mark them
 * done and call the finished callback. submit wakes one waiting thread; stop sets the flag, wakes
 * all threads and joins them.
 */
#include "engine/device/crypto_workers.h"

#include "engine/protocol/messages.h"
#include "engine/protocol/transport.h"

namespace kelvo::device {

CryptoWorkers::CryptoWorkers(size_t threads, Finished finished) : finished_(std::move(finished))
{
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { run(); });
}

CryptoWorkers::~CryptoWorkers() { stop(); }

void CryptoWorkers::submit(std::shared_ptr<CryptBatch> batch)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(batch));
    }
    ready_.notify_one();
}

void CryptoWorkers::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Batches still queued are dropped unprocessed here, but they remain on their peers'
        // ordered queues.
        queue_.clear();
    }
    ready_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable())
            t.join();
    }
    threads_.clear();
}

void CryptoWorkers::run()
{
    for (;;) {
        std::shared_ptr<CryptBatch> batch;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // stopping_ is checked before the queue, so a worker exits even while work remains.
            if (stopping_)
                return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        process(*batch);
        const auto [kind, peer] = release(std::move(batch));
        finished_(kind, peer);
    }
}

std::pair<CryptBatch::Kind, std::shared_ptr<Peer>> CryptoWorkers::release(std::shared_ptr<CryptBatch> batch)
{
    // Kind and peer are copied before done is set, because once it is set another thread may
    // deliver and recycle the batch.
    std::pair<CryptBatch::Kind, std::shared_ptr<Peer>> finished{batch->kind, batch->peer};
    batch->done.store(true, std::memory_order_release);
    return finished;
}

void CryptoWorkers::process(CryptBatch& batch)
{
    const wg::Keypair& keys = batch.session->keys();
    for (auto& p : batch.packets) {
        auto* bytes = reinterpret_cast<uint8_t*>(p.slot);
        if (batch.kind == CryptBatch::Kind::kEncrypt) {
            // p.size goes in as the IP packet length and comes out as the sealed datagram length;
            // a result of 0 marks the packet failed.
            const size_t n = wg::seal_transport({bytes, batch.slotSize}, p.size, batch.mtu, keys.send_key,
                                                keys.remote_index, p.counter);
            p.ok = n > 0;
            p.size = static_cast<uint32_t>(n);
        } else {
            auto plain = wg::open_transport({bytes, p.size}, keys.recv_key);
            p.ok = plain.has_value();
            p.size = plain ? static_cast<uint32_t>(plain->size()) : 0;
        }
    }
}

} // namespace kelvo::device
