/*
 * Runs posted tasks in order on one thread that starts at construction. worker_ is the last
 * member, so the mutex, the queue and the flag already exist before the thread touches them.
 */
#include "platform/netext/provider/serial_queue.h"

#include <future>

namespace kelvo::netext {

SerialQueue::SerialQueue() : worker_([this] { loop(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    // On the worker thread itself, as when a task destroys its own queue, joining would deadlock,
    // so the thread is detached instead.
    if (worker_.joinable() && !isCurrent())
        worker_.join();
    else if (worker_.joinable())
        worker_.detach();
}

void SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::drain()
{
    if (isCurrent())
        return;
    std::promise<void> done;
    auto finished = done.get_future();
    // A marker task: once it has run, every task posted before it has run too.
    post([&done] { done.set_value(); });
    finished.wait();
}

void SerialQueue::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            // Returns only when closing and the queue is empty, so tasks already queued still run.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock so that a task can post further tasks.
        task();
    }
}

} // namespace kelvo::netext
