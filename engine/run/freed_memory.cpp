/*
 * Asks the C library's allocator to hand back unused heap memory.
 */
#include "engine/run/freed_memory.h"

#include <malloc.h>

namespace kerno {

void ReturnFreedMemory() {
  malloc_trim(0);
}

}  // namespace kerno
