// Plain Sync/Esc frames; see SyncEscFuzz.h for what is checked.
#include "SyncEscFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzSyncEsc(SyncEscDecoder::Form::Plain, data, size);
}
