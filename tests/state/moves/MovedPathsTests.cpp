#include <state/moves/MovedPaths.h>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// One rename per step, in the order made, as the watcher sees them.
QList<FileMoveStep> renames(const QList<QPair<QString, QString>>& pairs)
{
    QList<FileMoveStep> steps;
    for (const auto& pair : pairs)
        steps.append(FileMoveStep{{pair}});
    return steps;
}

struct ChainRow {
    const char* name;
    QStringList paths;
    QList<FileMoveStep> steps;
    QHash<QString, QString> finals;
};

class MovedPathChains : public ::testing::TestWithParam<ChainRow> {};

} // namespace

// Each path ends where its own file went, however names were reused.
TEST_P(MovedPathChains, EndWhereTheirFilesWent)
{
    const ChainRow& row = GetParam();
    EXPECT_EQ(MovedPaths::follow(row.paths, row.steps), row.finals);
}

INSTANTIATE_TEST_SUITE_P(Rows, MovedPathChains,
    ::testing::Values(
        ChainRow{"FilesSwappedThroughAThirdName", {"/m/A/1.flac", "/m/A/2.flac", "/m/A/3.flac"},
            renames({{"/m/A/1.flac", "/m/A/t.flac"}, {"/m/A/2.flac", "/m/A/1.flac"}, {"/m/A/t.flac", "/m/A/2.flac"}}),
            {{"/m/A/1.flac", "/m/A/2.flac"}, {"/m/A/2.flac", "/m/A/1.flac"}}},
        ChainRow{"FoldersSwappedThroughAThirdName", {"/m/A/1.flac", "/m/A/CD2/2.flac", "/m/B/3.flac", "/m/AB/4.flac"},
            renames({{"/m/A", "/m/T"}, {"/m/B", "/m/A"}, {"/m/T", "/m/B"}}),
            {{"/m/A/1.flac", "/m/B/1.flac"}, {"/m/A/CD2/2.flac", "/m/B/CD2/2.flac"}, {"/m/B/3.flac", "/m/A/3.flac"}}},
        ChainRow{"ThreeFilesRotated", {"/m/a", "/m/b", "/m/c"},
            renames({{"/m/a", "/m/t"}, {"/m/c", "/m/a"}, {"/m/b", "/m/c"}, {"/m/t", "/m/b"}}),
            {{"/m/a", "/m/b"}, {"/m/b", "/m/c"}, {"/m/c", "/m/a"}}},
        ChainRow{"FileRenamedThenItsFolder", {"/m/A/x.flac", "/m/A/y.flac"},
            renames({{"/m/A/x.flac", "/m/A/z.flac"}, {"/m/A", "/m/B"}}),
            {{"/m/A/x.flac", "/m/B/z.flac"}, {"/m/A/y.flac", "/m/B/y.flac"}}},
        ChainRow{"FolderRenamedThenAFileInIt", {"/m/A/x.flac", "/m/A/y.flac"},
            renames({{"/m/A", "/m/B"}, {"/m/B/x.flac", "/m/B/z.flac"}}),
            {{"/m/A/x.flac", "/m/B/z.flac"}, {"/m/A/y.flac", "/m/B/y.flac"}}},
        ChainRow{"MovedAwayAndBack", {"/m/a"}, renames({{"/m/a", "/m/b"}, {"/m/b", "/m/a"}}), {}},
        // Decomposed names on disk, composed in the request: matched, and
        // the rest keeps its own spelling.
        ChainRow{"DecomposedNamesBelowARenamedFolder", {"/m/Ba\u0308nd/Lo\u0308v.flac"},
            renames({{"/m/B\u00E4nd", "/m/Renamed"}}), {{"/m/Ba\u0308nd/Lo\u0308v.flac", "/m/Renamed/Lo\u0308v.flac"}}},
        // An organization's moves are one step: each file moves once, even
        // onto a name another file of the step leaves.
        ChainRow{"OneStepSwapsAtOnce", {"/m/a", "/m/b"}, {FileMoveStep{{{"/m/a", "/m/b"}, {"/m/b", "/m/a"}}}},
            {{"/m/a", "/m/b"}, {"/m/b", "/m/a"}}},
        ChainRow{"OneStepTakesTheNearestFolder", {"/m/A/B/x", "/m/A/y"},
            {FileMoveStep{{{"/m/A", "/n/A"}, {"/m/A/B", "/o/B"}}}}, {{"/m/A/B/x", "/o/B/x"}, {"/m/A/y", "/n/A/y"}}},
        ChainRow{"APrefixOfANameIsNoFolder", {"/m/AB/x"}, renames({{"/m/A", "/m/C"}}), {}}),
    [](const ::testing::TestParamInfo<ChainRow>& info) { return std::string(info.param.name); });

// A user's file whose chain ends out of the scan's sight stays where it was;
// one that passes through a hidden name on its way does not.
TEST(MovedPaths, AChainEndingOutOfTheScansSightStays)
{
    const QStringList folders{"/m"};
    const QStringList paths{"/m/A/a.flac", "/m/A/b.flac"};
    EXPECT_TRUE(MovedPaths::followEntry(paths, renames({{"/m/A/a.flac", "/m/A/.a.flac"}}), folders).isEmpty());
    EXPECT_TRUE(
        MovedPaths::followEntry(paths, renames({{"/m/A/a.flac", "/m/A/.vesk-staging-1"}}), folders).isEmpty());
    EXPECT_EQ(MovedPaths::followEntry(paths,
                  renames({{"/m/A/a.flac", "/m/A/.t"}, {"/m/A/b.flac", "/m/A/a.flac"}, {"/m/A/.t", "/m/A/b.flac"}}),
                  folders),
        (QHash<QString, QString>{{"/m/A/a.flac", "/m/A/b.flac"}, {"/m/A/b.flac", "/m/A/a.flac"}}));
    EXPECT_EQ(MovedPaths::followEntry(paths, renames({{"/m/A/a.flac", "/m/A/.a.flac"}}), {}).size(), 1)
        << "the program's own movers are followed wherever they put a file";
}

// Out of sight is also a name the scan never takes for audio (an editor's
// backup); a file that stays is told with where it went, unless it was
// displaced (another's record took its place): then it follows its file.
TEST(MovedPaths, AChainOutOfSightIsToldOrFollowedWhenDisplaced)
{
    const QStringList folders{"/m"};
    const QStringList paths{"/m/A/a.flac", "/m/A/b.flac"};
    QHash<QString, QString> outOfSight;
    EXPECT_TRUE(MovedPaths::followEntry(paths, renames({{"/m/A/a.flac", "/m/A/a.flac~"}}), folders, {}, &outOfSight)
                    .isEmpty());
    EXPECT_EQ(outOfSight, (QHash<QString, QString>{{"/m/A/a.flac", "/m/A/a.flac~"}}));

    const QList<FileMoveStep> swapBegun = renames({{"/m/A/a.flac", "/m/A/.t"}, {"/m/A/b.flac", "/m/A/a.flac"}});
    outOfSight.clear();
    EXPECT_EQ(MovedPaths::followEntry(paths, swapBegun, folders, {}, &outOfSight),
        (QHash<QString, QString>{{"/m/A/b.flac", "/m/A/a.flac"}}));
    EXPECT_EQ(outOfSight, (QHash<QString, QString>{{"/m/A/a.flac", "/m/A/.t"}}));
    outOfSight.clear();
    EXPECT_EQ(MovedPaths::followEntry(paths, swapBegun, folders, {"/m/A/a.flac"}, &outOfSight),
        (QHash<QString, QString>{{"/m/A/a.flac", "/m/A/.t"}, {"/m/A/b.flac", "/m/A/a.flac"}}));
    EXPECT_TRUE(outOfSight.isEmpty());
    EXPECT_TRUE(MovedPaths::followEntry(paths, renames({{"/m/A/a.flac", "/m/A/.vesk-x"}}), folders, {"/m/A/a.flac"},
        &outOfSight).isEmpty())
        << "the program's own working files are never followed, nor remembered";
    EXPECT_TRUE(outOfSight.isEmpty());
}

// Ids of CUE segments follow their file and keep their segment; a "#" that
// is part of a file's name is no segment.
TEST(MovedPaths, IDsFollowTheLongestPathThatMoved)
{
    const QList<FileMoveStep> steps = renames({{"/m/A", "/m/B"}, {"/m/x#1.flac", "/m/y.flac"}});
    EXPECT_EQ(MovedPaths::followIDs({"/m/A/image.flac#cue=2:61.5", "/m/x#1.flac", "/m/C/c.flac"}, steps, {}),
        (QHash<QString, QString>{{"/m/A/image.flac#cue=2:61.5", "/m/B/image.flac#cue=2:61.5"},
            {"/m/x#1.flac", "/m/y.flac"}}));
}
