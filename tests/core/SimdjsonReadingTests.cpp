/*
 * Checks when JSON bytes must be copied before simdjson may read past their end, and that parsing
 * gives the same values with or without that copy.
 */
#include <core/json/SimdjsonReading.h>

#include <gtest/gtest.h>

using namespace vesk;

namespace dom = simdjson::dom;

TEST(SimdjsonReading, CopiesOnlyBuffersWithoutRoomForPadding)
{
    static const char raw[] = R"({"name":"Zoë","list":[1,2,3]})";
    // fromRawData doesn't copy, so raw must outlive the array; the - 1 leaves out the terminating
    // zero.
    const QByteArray borrowed = QByteArray::fromRawData(raw, sizeof raw - 1);
    EXPECT_TRUE(SimdjsonReading::needsPaddingCopy(borrowed));

    QByteArray roomy;
    // Reserving the padding up front leaves spare capacity behind the text after the append.
    roomy.reserve(borrowed.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    roomy.append(borrowed);
    EXPECT_FALSE(SimdjsonReading::needsPaddingCopy(roomy));

    for (const QByteArray& bytes : {borrowed, roomy}) {
        dom::parser parser;
        dom::object object;
        // get() returns an error code, and false means success.
        ASSERT_FALSE(SimdjsonReading::parse(parser, bytes).get_object().get(object));
        EXPECT_EQ(SimdjsonReading::count(object), 2);
        std::string_view name;
        ASSERT_FALSE(object["name"].get_string().get(name));
        EXPECT_EQ(SimdjsonReading::text(name), QStringLiteral("Zoë"));
        dom::array list;
        ASSERT_FALSE(object["list"].get_array().get(list));
        EXPECT_EQ(SimdjsonReading::count(list), 3);
    }
}
