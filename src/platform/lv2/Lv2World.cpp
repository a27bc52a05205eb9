#include "Lv2World.h"

#include <map>
#include <string>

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
    static std::mutex mapLock;
    static std::map<std::string, unsigned> ids;
    std::lock_guard guard(mapLock);
    auto [it, added] = ids.emplace(uri, unsigned(ids.size() + 1));
    return it->second;
}

} // namespace vesk::lv2
