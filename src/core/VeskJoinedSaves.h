#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace vesk {

// Several writes started at once and told as one: the returned function is
// handed to each of `parts` writes, and `done` runs once every one has
// called it, told whether all were saved. Same thread only.
inline std::function<void(bool saved)> joinedSaves(int parts, std::function<void(bool saved)> done)
{
    struct Join {
        int remaining;
        bool allSaved = true;
        std::function<void(bool saved)> done;
    };
    auto join = std::make_shared<Join>(Join{parts, true, std::move(done)});
    return [join](bool saved) {
        join->allSaved = join->allSaved && saved;
        if (--join->remaining == 0 && join->done)
            std::exchange(join->done, {})(join->allSaved);
    };
}

} // namespace vesk
