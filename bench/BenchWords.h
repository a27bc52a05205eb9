#pragma once

// Words that generated benchmark data (titles, albums, artists) is made of.

#include <QString>

#include <iterator>
#include <random>

namespace vesk::bench {

inline constexpr const char* kWords[] = {"Love", "Night", "City", "Blue", "Fire", "River", "Dream", "Heart",
    "Light", "Road", "Rain", "Summer", "Shadow", "Golden", "Wild", "Silver", "Echo", "Stone", "Ocean", "Dance",
    "Storm", "Star", "Winter", "Song", "Home", "Morning", "Electric", "Paper", "Glass", "Velvet", "Midnight",
    "Garden", "Café", "Niño", "Straße", "Été", "Ωmega", "Мечта", "Ｔｏｋｙｏ", "夜明け"};

// `count` words drawn from kWords, separated by blanks.
inline QString words(std::mt19937& random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += u' ';
        text += QString::fromUtf8(kWords[random() % std::size(kWords)]);
    }
    return text;
}

} // namespace vesk::bench
