#pragma once

#include "engine/device/crypt_batch.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo::device {

// Threads that seal and open batches. Each finished batch is marked done
// and its kind and peer handed to `finished`, which delivers whatever
// became deliverable. Once done, a batch may be delivered and reused by
// another thread at any moment, so the worker lets go of it first.
class CryptoWorkers {
public:
    using Finished = std::function<void(CryptBatch::Kind, const std::shared_ptr<Peer>&)>;

    CryptoWorkers(size_t threads, Finished finished);
    ~CryptoWorkers();

    void submit(std::shared_ptr<CryptBatch> batch);
    void stop();

    // Seals or opens every packet of the batch in place (no threads).
    static void process(CryptBatch& batch);
    // Marks a processed batch done and lets go of it, since delivery may
    // then reuse it at once; returns what `finished` needs.
    static std::pair<CryptBatch::Kind, std::shared_ptr<Peer>> release(std::shared_ptr<CryptBatch> batch);

private:
    void run();

    Finished finished_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<CryptBatch>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace kelvo::device
