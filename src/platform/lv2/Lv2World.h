#pragma once

#include <lilv/lilv.h>

#include <mutex>

namespace vesk::lv2 {

// The process's one lilv world with every installed bundle loaded, and the
// URI map the hosted plug-ins share. Made on first use; lilv's world is not
// thread-safe, so users hold lock() around calls into it.
class Lv2World {
public:
    static Lv2World& shared();
    std::recursive_mutex& lock() { return m_lock; }
    LilvWorld* world() const { return m_world; }
    const LilvPlugins* plugins() const { return lilv_world_get_all_plugins(m_world); }
    // Numbers for URIs (urid:map); thread-safe, never called on a real-time thread.
    unsigned map(const char* uri);

private:
    Lv2World();
    std::recursive_mutex m_lock;
    LilvWorld* m_world = nullptr;
};

} // namespace vesk::lv2
