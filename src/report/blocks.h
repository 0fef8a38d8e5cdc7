// Long loops over the points as calls of a function for each block of them.
//
// A WebAssembly engine runs a function's first calls in code compiled quickly
// and compiles optimized code for its later calls; a call that has begun never
// changes code. A loop over a million points within one call would run its whole
// length in the quick code, two to three times slower. So the loops over all
// points call a function of their own for each block, never inlined into the
// loop, and after a few blocks the rest run in optimized code.
#pragma once

// in_blocks: run_block(first, end) for the blocks [0, size), [size, 2 size), ...
// that cover [0, count), in ascending order, the last one shorter where count is
// not a multiple of size; nothing for a count of zero or less. `size` is at least
// 1. The last block is a call of its own: Emscripten's optimizer (Binaryen)
// inlines a function that is called from one place whatever its size and
// whatever the compiler was told, so a function run_block calls, marked
// [[gnu::noinline]] for the compiler, stays a function of its own only when
// there are two calls of it.
template <typename Count, typename RunBlock>
void in_blocks(Count count, Count size, RunBlock run_block)
{
    Count first = 0;
    for (; count - first > size; first += size)
        run_block(first, first + size);
    if (first < count) run_block(first, count);
}
