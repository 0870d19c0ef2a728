/* The LZMA decoder copies with memcpy; the programs link no C runtime, so
   the copy is here, as a plain loop the compiler must not turn back into a
   call to itself. */
#include <stddef.h>

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memcpy(void* destination, const void* source,
                                                                           size_t size) {
  unsigned char* to = (unsigned char*)destination;
  const unsigned char* from = (const unsigned char*)source;
  while (size-- > 0) *to++ = *from++;
  return destination;
}
