/*
 * Implements the per-peer ordered batch queue and the spare-batch pool, each guarded by its own
 * mutex.
 */
#include "engine/device/crypt_batch.h"

#include <utility>

namespace kelvo::device {

void OrderedQueue::push(std::shared_ptr<CryptBatch> batch)
{
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(batch));
}

std::shared_ptr<CryptBatch> OrderedQueue::popFinished()
{
    std::lock_guard lock(mutex_);
    // Only the head is considered: a finished batch behind an unfinished one waits, which keeps
    // delivery in queue order. The acquire load pairs with the release store that marks a batch
    // done.
    if (batches_.empty() || !batches_.front()->done.load(std::memory_order_acquire))
        return nullptr;
    auto head = std::move(batches_.front());
    batches_.pop_front();
    return head;
}

bool OrderedQueue::headFinished()
{
    std::lock_guard lock(mutex_);
    return !batches_.empty() && batches_.front()->done.load(std::memory_order_acquire);
}

std::deque<std::shared_ptr<CryptBatch>> OrderedQueue::drain()
{
    std::lock_guard lock(mutex_);
    return std::exchange(batches_, {});
}

std::shared_ptr<CryptBatch> BatchRecycler::take()
{
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            auto batch = std::move(spare_.back());
            spare_.pop_back();
            return batch;
        }
    }
    return std::make_shared<CryptBatch>();
}

void BatchRecycler::give(std::shared_ptr<CryptBatch> batch)
{
    // The batch is cleared before the lock is taken. Once 256 spares are held, an extra batch is
    // not kept and is freed when its last shared_ptr goes.
    batch->peer.reset();
    batch->session.reset();
    batch->packets.clear();
    batch->done.store(false, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (spare_.size() < kMaxSpare)
        spare_.push_back(std::move(batch));
}

} // namespace kelvo::device
