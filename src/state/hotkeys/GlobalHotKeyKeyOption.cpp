/*
 * Holds the fixed table of keys a shortcut may use and looks keys up by code. The table is built
 * on first use from a literal list and three code arrays; option() builds an index over it, also
 * once, and titleForKeyCode() goes through option().
 */
#include "state/hotkeys/GlobalHotKeyKeyOption.h"

#include <QHash>

#include <Qt>

namespace vesk {

const QList<GlobalHotKeyKeyOption>& GlobalHotKeyKeyOption::allOptions()
{
    static const QList<GlobalHotKeyKeyOption> options = [] {
        QList<GlobalHotKeyKeyOption> list{
            {49, QStringLiteral("Space"), Qt::Key_Space},
            {36, QStringLiteral("Return"), Qt::Key_Return},
            {48, QStringLiteral("Tab"), Qt::Key_Tab},
            {123, QStringLiteral("Left Arrow"), Qt::Key_Left},
            {124, QStringLiteral("Right Arrow"), Qt::Key_Right},
            {126, QStringLiteral("Up Arrow"), Qt::Key_Up},
            {125, QStringLiteral("Down Arrow"), Qt::Key_Down},
            {115, QStringLiteral("Home"), Qt::Key_Home},
            {119, QStringLiteral("End"), Qt::Key_End},
            {116, QStringLiteral("Page Up"), Qt::Key_PageUp},
            {121, QStringLiteral("Page Down"), Qt::Key_PageDown},
        };
        // Indexed by letter, A first: C is at index 2 and has code 8. A has code 0, so 0 is a real
        // key and can't serve as "no key".
        const quint32 letterCodes[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17,
            32, 9, 13, 7, 16, 6};
        // Qt numbers its letter keys consecutively, so Key_A + 2 is Key_C; the digits and function
        // keys below rely on the same.
        for (int i = 0; i < 26; ++i)
            list.append({letterCodes[i], QString(QChar(u'A' + i)), Qt::Key_A + i});
        // Indexed by the digit itself, starting at 0. The codes don't rise evenly: 5 is 23 but 6
        // is 22.
        const quint32 digitCodes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i)
            list.append({digitCodes[i], QString(QChar(u'0' + i)), Qt::Key_0 + i});
        const quint32 functionCodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        for (int i = 0; i < 12; ++i)
            list.append({functionCodes[i], QStringLiteral("F") + QString::number(i + 1), Qt::Key_F1 + i});
        return list;
    }();
    return options;
}

std::optional<GlobalHotKeyKeyOption> GlobalHotKeyKeyOption::option(quint32 keyCode)
{
    static const QHash<quint32, qsizetype> positions = [] {
        QHash<quint32, qsizetype> byCode;
        const QList<GlobalHotKeyKeyOption>& options = allOptions();
        // Maps each code to its position in the list. A repeated code would replace the earlier
        // position and hide that option from lookups.
        for (qsizetype i = 0; i < options.size(); ++i)
            byCode.insert(options[i].keyCode, i);
        return byCode;
    }();
    const auto found = positions.constFind(keyCode);
    if (found == positions.constEnd())
        return std::nullopt;
    return allOptions().at(*found);
}

QString GlobalHotKeyKeyOption::titleForKeyCode(quint32 keyCode)
{
    if (const std::optional<GlobalHotKeyKeyOption> known = option(keyCode))
        return known->title;
    return QStringLiteral("Key ") + QString::number(keyCode);
}

} // namespace vesk
