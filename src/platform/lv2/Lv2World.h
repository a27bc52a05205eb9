#pragma once

#include <lilv/lilv.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::lv2 {

// The process's one lilv world with every installed bundle loaded, and the
// URI map the hosted plug-ins share. Made on first use; lilv's world is not
// thread-safe, so users hold lock() around calls into it.
class Lv2World {
public:
    // One per process: loading every bundle is slow, and every hosted
    // plug-in must see the same URI numbers.
    static Lv2World& shared();
    std::recursive_mutex& lock() { return m_lock; }
    LilvWorld* world() const { return m_world; }
    const LilvPlugins* plugins() const { return lilv_world_get_all_plugins(m_world); }
    // Numbers for URIs (urid:map); thread-safe, never called on a real-time thread.
    unsigned map(const char* uri);
    // The URI of a number `map` gave (urid:unmap); null for any other number.
    // The text lives as long as the process.
    const char* unmap(unsigned id);

private:
    Lv2World();
    std::recursive_mutex m_lock;
    LilvWorld* m_world = nullptr;
    std::mutex m_mapLock;
    std::map<std::string, unsigned> m_ids;
    std::vector<const std::string*> m_uris; // by id - 1

};

} // namespace vesk::lv2
