/*
 * Round-trips a slot state through its binary property list form, then feeds the decoder and
 * encoder input they must refuse by returning a failed result.
 */
#include "studio/VeskSlotFullState.h"

#include "core/VeskBinaryPropertyListWriter.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace vesk;

TEST(VeskSlotFullState, keepsTheURIAndTurtleAndRefusesAnythingElse)
{
    const VeskSlotFullState state {QStringLiteral("http://example.org/plugins/delay"),
        QStringLiteral("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n")};
    const auto bytes = state.encode();
    ASSERT_TRUE(bytes.ok());
    const auto back = VeskSlotFullState::decode(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pluginURI, state.pluginURI);
    EXPECT_EQ(back->turtle, state.turtle);

    auto listOf = [](const QVariant& value) { return *VeskBinaryPropertyListWriter::write(value); };
    const QVariantMap noURI {{QStringLiteral("state"), QString()}};
    const QVariantMap emptyURI {{QStringLiteral("pluginURI"), QString()}, {QStringLiteral("state"), QString()}};
    const QVariantMap dataState {{QStringLiteral("pluginURI"), QStringLiteral("urn:x")},
        {QStringLiteral("state"), QByteArray("x")}};
    // In order: no bytes, plain text, a valid list cut one byte short, an array instead of a map,
    // no URI key, an empty URI, and a state held as bytes instead of a string.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a list"), bytes->left(bytes->size() - 1),
             listOf(QVariantList {state.pluginURI}), listOf(noURI), listOf(emptyURI), listOf(dataState)})
        EXPECT_FALSE(VeskSlotFullState::decode(bad).ok());

    // The text alone has maximumBytes characters, so the URI on top takes the encoding over the
    // limit.
    const VeskSlotFullState huge {state.pluginURI, QString(int(VeskSlotFullState::maximumBytes), QLatin1Char('x'))};
    EXPECT_FALSE(huge.encode().ok());
}
