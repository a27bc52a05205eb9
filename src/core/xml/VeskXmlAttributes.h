#pragma once

#include <optional>
#include <string_view>

namespace vesk {

// The attributes of one start tag as the parser reports them: names and
// values in UTF-8, in document order, each name once, references already
// replaced. A view: valid only during the `startElement` call it is given to.
class VeskXmlAttributes {
public:
    // `pairs` alternates names and values and ends with a null pointer.
    explicit VeskXmlAttributes(const char* const* pairs) : m_pairs(pairs) { }

    // The value of the attribute named exactly `name` (letter case counts).
    std::optional<std::string_view> value(std::string_view name) const
    {
        for (const char* const* pair = m_pairs; pair && *pair; pair += 2) {
            if (name == *pair)
                return std::string_view(pair[1]);
        }
        return std::nullopt;
    }

    bool contains(std::string_view name) const { return value(name).has_value(); }

private:
    const char* const* m_pairs;
};

} // namespace vesk
