#pragma once

#include <functional>
#include <type_traits>

namespace vesk {

// When a settings store's setter announces an assignment: only when the value
// changed, or on every assignment, the same value included (for settings
// whose listeners act on the assignment itself).
enum class VeskAnnouncePolicy { whenChanged, always };

// How every settings store's setter takes a value: sets `field` to `value`,
// then calls `owner`'s `changed` signal as `policy` says. Answers whether the
// value changed; `same` tells whether two values are equal (== unless
// given). Writing the preference is the store's own step after this, as its
// rule says (on every assignment, or on a change only).
template <typename Owner, typename T, typename Same = std::equal_to<T>>
bool assignSetting(Owner& owner, void (Owner::*changed)(), T& field, const std::type_identity_t<T>& value,
    VeskAnnouncePolicy policy = VeskAnnouncePolicy::whenChanged, Same same = {})
{
    const bool didChange = !same(field, value);
    if (didChange)
        field = value;
    if (didChange || policy == VeskAnnouncePolicy::always)
        (owner.*changed)();
    return didChange;
}

} // namespace vesk
