// RS485 Sync/Esc frames (destination and source address after the opcode); see SyncEscFuzz.h for what is
// checked.
#include "SyncEscFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzSyncEsc(SyncEscDecoder::Form::Rs485, data, size);
}
