/*
 * Connects libFuzzer's entry points to the shared picture harness, with JPEG as the kind.
 */
#include "picture/JpegPicture.h"

#include "FuzzPicture.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return fuzzInitialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzzPicture<kv::JpegPicture>(data, size);
}
