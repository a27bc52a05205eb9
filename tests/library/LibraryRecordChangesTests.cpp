#include <library/LibraryRecordChanges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace vesk {
namespace {

// A list of records named by number, changed as the store changes its
// records, with what it held after each stamp.
struct Model {
    LibraryRecordChanges changes;
    std::vector<int> records;
    std::map<int, quint64> touchedAt;
    std::map<quint64, std::vector<int>> heldAt;
    int next = 0;

    void reset(int count)
    {
        records.clear();
        for (int i = 0; i < count; ++i)
            records.push_back(next++);
        changes.reset(count);
        heldAt[changes.stamp()] = records;
    }
    void touch(qsizetype p)
    {
        if (p == qsizetype(records.size()))
            records.push_back(next++);
        changes.touch(p);
        touchedAt[records[size_t(p)]] = changes.stamp();
        heldAt[changes.stamp()] = records;
    }
    void remove(std::vector<qsizetype> positions)
    {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (auto p = positions.rbegin(); p != positions.rend(); ++p)
            records.erase(records.begin() + *p);
        changes.remove(positions);
        heldAt[changes.stamp()] = records;
    }

    // The account of what changed since `stamp`, worked out from the lists.
    LibraryRecordChanges::Delta expected(quint64 stamp) const
    {
        const std::vector<int>& then = heldAt.at(stamp);
        LibraryRecordChanges::Delta delta;
        delta.countBefore = qsizetype(then.size());
        for (size_t p = 0; p < then.size(); ++p) {
            if (std::find(records.cbegin(), records.cend(), then[p]) == records.cend())
                delta.removed.push_back(qsizetype(p));
        }
        for (size_t p = 0; p < records.size(); ++p) {
            const auto was = std::find(then.cbegin(), then.cend(), records[p]);
            const auto touched = touchedAt.find(records[p]);
            if (was != then.cend() && (touched == touchedAt.cend() || touched->second <= stamp))
                continue;
            delta.changed.push_back(qsizetype(p));
            delta.previous.push_back(was == then.cend() ? -1 : qsizetype(was - then.cbegin()));
        }
        return delta;
    }
};

// Edits, additions and removals in any order: what changed since any
// earlier stamp is the difference of the lists, position for position;
// the positions that may differ hold every one that does.
TEST(LibraryRecordChanges, TheChangesSinceAnyStampAreTheListsDifference)
{
    std::mt19937 random(105);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Model model;
        model.reset(int(random() % 12));
        for (int step = 0; step < 24; ++step) {
            const auto size = qsizetype(model.records.size());
            const unsigned kind = random() % 3;
            if (kind == 0 || size == 0) {
                model.touch(size); // added at the end
            } else if (kind == 1) {
                model.touch(qsizetype(random() % size));
            } else {
                std::vector<qsizetype> positions;
                for (unsigned k = 1 + random() % 3; k > 0; --k)
                    positions.push_back(qsizetype(random() % size));
                model.remove(positions);
            }
        }
        for (const auto& [stamp, held] : model.heldAt) {
            SCOPED_TRACE(stamp);
            const std::optional<LibraryRecordChanges::Delta> delta = model.changes.changesSince(stamp);
            ASSERT_TRUE(delta);
            const LibraryRecordChanges::Delta expected = model.expected(stamp);
            EXPECT_EQ(delta->countBefore, expected.countBefore);
            EXPECT_EQ(delta->removed, expected.removed);
            EXPECT_EQ(delta->changed, expected.changed);
            EXPECT_EQ(delta->previous, expected.previous);
            // A look that stops past a number of records gives the same
            // account, or none when there are more.
            for (const qsizetype most : {0, 1, 3, 8}) {
                const std::optional<LibraryRecordChanges::Delta> bounded = model.changes.changesSince(stamp, most);
                const qsizetype count = qsizetype(expected.changed.size() + expected.removed.size());
                EXPECT_EQ(bounded.has_value(), count <= most) << most;
                if (bounded) {
                    EXPECT_EQ(bounded->removed, expected.removed);
                    EXPECT_EQ(bounded->changed, expected.changed);
                    EXPECT_EQ(bounded->previous, expected.previous);
                }
            }

            const std::optional<std::vector<qsizetype>> differing = model.changes.changedSince(stamp);
            ASSERT_TRUE(differing);
            EXPECT_TRUE(std::is_sorted(differing->cbegin(), differing->cend()));
            for (size_t p = 0; p < model.records.size(); ++p) {
                if (p >= held.size() || held[p] != model.records[p]
                    || std::binary_search(expected.changed.cbegin(), expected.changed.cend(), qsizetype(p)))
                    EXPECT_TRUE(std::binary_search(differing->cbegin(), differing->cend(), qsizetype(p))) << p;
            }
        }
    }
}

// A reader from before a load, or from so long ago that its changes were
// let go, is told to look at every record; a recent one still gets them.
TEST(LibraryRecordChanges, AReaderTooFarBehindLooksAtEveryRecord)
{
    Model model;
    model.reset(4);
    const quint64 loaded = model.changes.stamp();
    model.touch(1);
    EXPECT_TRUE(model.changes.changesSince(loaded));
    model.reset(4);
    EXPECT_FALSE(model.changes.changesSince(loaded));

    const quint64 early = model.changes.stamp();
    for (int i = 0; i < 100000; ++i)
        model.changes.touch(i % 4);
    const quint64 recent = model.changes.stamp();
    model.remove({0});
    model.touch(2);
    EXPECT_FALSE(model.changes.changesSince(early));
    EXPECT_FALSE(model.changes.changedSince(early));
    const std::optional<LibraryRecordChanges::Delta> delta = model.changes.changesSince(recent);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->countBefore, 4);
    EXPECT_EQ(delta->removed, std::vector<qsizetype>{0});
    EXPECT_EQ(delta->changed, std::vector<qsizetype>{2});
    EXPECT_EQ(delta->previous, std::vector<qsizetype>{3});
}

} // namespace
} // namespace vesk
