/*
 * Sets up the process-wide lilv world and numbers URIs 1, 2, 3 in order of first arrival.
 */
#include "Lv2World.h"

namespace vesk::lv2 {

Lv2World::Lv2World()
{
    m_world = lilv_world_new();
    lilv_world_load_all(m_world);
}

Lv2World& Lv2World::shared()
{
    static Lv2World* world = new Lv2World; // lives for the process
    return *world;
}

unsigned Lv2World::map(const char* uri)
{
    std::lock_guard guard(m_mapLock);
    auto [it, added] = m_ids.emplace(uri, unsigned(m_ids.size() + 1));
    // Map nodes never move, so the key's address stays valid as more URIs are added.
    if (added)
        m_uris.push_back(&it->first);
    return it->second;
}

const char* Lv2World::unmap(unsigned id)
{
    std::lock_guard guard(m_mapLock);
    return id >= 1 && id <= m_uris.size() ? m_uris[id - 1]->c_str() : nullptr;
}

} // namespace vesk::lv2
