#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace vesk {

// One text of every library record, held as a code per record into a list
// of the distinct texts, with what rules and sorts derive from a text (its
// folded form, its place in the collation order) worked out once per
// distinct text. Updating after a change looks again only at the records
// the change touched (LibraryRecordChanges). Not thread-safe; the heavy
// steps run in parallel inside the calls.
class LibraryTextColumn {
public:
    // Gives record i's text: a reference to a string that outlives the
    // update (a field of the record), or `scratch` filled with a text made
    // for the call. Called on several threads at once.
    using TextAt = std::function<const QString&(qsizetype i, QString& scratch)>;

    // Brings the column up to date with the texts of the records
    // 0 ... count - 1: those at the positions `changed`, or every one when
    // it is null.
    void update(qsizetype count, const std::vector<qsizetype>* changed, const TextAt& textAt);
    // Drops the records at these positions (ascending, distinct): those
    // after them move up. Their texts stay known.
    void remove(const std::vector<qsizetype>& positions);

    const std::vector<quint32>& codes() const { return m_codes; }
    // Grows each time the column starts afresh and numbers its texts anew:
    // whatever was worked out per code before means nothing after.
    quint64 epoch() const { return m_epoch; }
    qsizetype distinctCount() const { return m_texts.size(); }
    // Folded and lower-cased text of each code (LibraryTextFolding).
    const std::vector<QString>& foldedTexts();
    // Each code's place in the case-insensitive locale order
    // (IcuCollation): equal places for texts that compare equal.
    const std::vector<quint32>& ranks();

private:
    // Places of the codes in one order, made for the first `textCount` texts,
    // and those codes in that order.
    struct Places {
        std::vector<quint32> of;
        std::vector<quint32> order;
        qsizetype textCount = 0;
    };

    quint32 codeFor(const QString& text);
    void clear();
    // `places` brought up to date when texts were added since: the new
    // codes are sorted into the kept order when they are few, else every
    // code is sorted anew; equal places where neither comes before the
    // other.
    template <typename Before>
    const std::vector<quint32>& placesFor(Places& places, Before before);
    // Lengthens `derived` to one entry per distinct text, working out
    // `derive` for the texts added since, on all cores.
    template <typename T, typename Derive>
    void extend(std::vector<T>& derived, Derive derive) const;

    quint64 m_epoch = 0;
    std::vector<quint32> m_codes;
    QList<QString> m_texts;
    QHash<QString, quint32> m_codeByText;
    std::vector<QString> m_folded;
    std::vector<QByteArray> m_sortKeys;
    Places m_ranks;
};

} // namespace vesk
