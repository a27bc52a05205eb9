#include <cstddef>
#include <cstdint>

// libFuzzer's entry for one fuzz target, whose function VESK_FUZZ_ENTRY
// names (set by vesk_add_fuzzer).
int VESK_FUZZ_ENTRY(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VESK_FUZZ_ENTRY(data, size);
}
