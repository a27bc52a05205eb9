#include "fuzz/FuzzSupport.h"

#include "core/VeskBinaryPropertyListReader.h"
#include "core/VeskBinaryPropertyListWriter.h"

using namespace vesk;

// Binary property lists from outside: the reader ends on any input within
// its bounds, and whatever it accepts writes back to a list that reads
// again to the same value (compared as the bytes written the second time,
// so that a NaN compares equal to itself).
int veskFuzzBinaryPropertyList(const uint8_t* data, size_t size)
{
    VeskBinaryPropertyListReader::Limits limits;
    limits.maximumBytes = 1 << 20;
    limits.maximumObjects = 4096;
    const auto value = VeskBinaryPropertyListReader::read(fuzz::bytes(data, size), limits);
    if (!value)
        return 0;
    const auto first = VeskBinaryPropertyListWriter::write(*value);
    fuzz::require(first.ok(), "an accepted value could not be written");
    const auto again = VeskBinaryPropertyListReader::read(*first);
    fuzz::require(again.ok(), "a written list did not read back");
    const auto second = VeskBinaryPropertyListWriter::write(*again);
    fuzz::require(second.ok() && *second == *first, "a written list read back to another value");
    return 0;
}
