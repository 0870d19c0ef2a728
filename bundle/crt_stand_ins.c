/* The LZMA decoder copies with memcpy (every decoded byte, once); the
   programs link no C runtime, so the copy is here: the processor's own
   string move, which the compiler cannot turn back into a call to memcpy. */
#include <stddef.h>
#include <intrin.h>

void* memcpy(void* destination, const void* source, size_t size) {
  __movsb((unsigned char*)destination, (const unsigned char*)source, size);
  return destination;
}
