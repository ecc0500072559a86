/*
 * Maps random 32-bit indices to a weak reference to their peer and, once keys exist, to the
 * session; writers lock the shared mutex exclusively, while find takes it shared and returns a
 * copy of the entry.
 */
#include "engine/device/index_table.h"

#include <mutex>

namespace kelvo::device {

uint32_t IndexTable::allocate(const std::shared_ptr<Peer>& peer)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        uint32_t index = 0;
        random_.fill({reinterpret_cast<uint8_t*>(&index), sizeof index});
        // Zero is never handed out because release treats it as no index; a draw that collides
        // with a live index simply draws again.
        if (index != 0 && entries_.find(index) == entries_.end()) {
            entries_.emplace(index, Entry{peer, nullptr});
            return index;
        }
    }
}

void IndexTable::attachSession(uint32_t index, std::shared_ptr<Session> session)
{
    std::unique_lock lock(mutex_);
    auto it = entries_.find(index);
    if (it != entries_.end())
        it->second.session = std::move(session);
}

void IndexTable::release(uint32_t index)
{
    if (index == 0)
        return;
    std::unique_lock lock(mutex_);
    entries_.erase(index);
}

IndexTable::Entry IndexTable::find(uint32_t index) const
{
    std::shared_lock lock(mutex_);
    auto it = entries_.find(index);
    return it == entries_.end() ? Entry{} : it->second;
}

void IndexTable::clear()
{
    std::unique_lock lock(mutex_);
    entries_.clear();
}

} // namespace kelvo::device
