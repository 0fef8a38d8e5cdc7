# What the compiler and its C++ library must give for the arithmetic and the
# conversions to come out the same everywhere.
include(CheckCXXSourceCompiles)

# Only compile the probes: a cross or -m32 build may have no library to link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Every step of the arithmetic is meant to run in IEEE double, each float
# operation in float: FLT_EVAL_METHOD 0. On 32-bit x86 that needs SSE2, since
# the x87 unit keeps intermediates in extended precision.
set(polyfit_eval_probe "
#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error wider evaluation
#endif
int probe() { return 0; }")
check_cxx_source_compiles("${polyfit_eval_probe}" POLYFIT_EVAL_METHOD_IS_0)
if(NOT POLYFIT_EVAL_METHOD_IS_0)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("${polyfit_eval_probe}" POLYFIT_EVAL_METHOD_IS_0_WITH_SSE2)
  unset(CMAKE_REQUIRED_FLAGS)
  if(POLYFIT_EVAL_METHOD_IS_0_WITH_SSE2)
    target_compile_options(polyfit_warnings INTERFACE -msse2 -mfpmath=sse)
  else()
    message(FATAL_ERROR
      "This compiler evaluates floating-point expressions in a wider precision than "
      "their type (FLT_EVAL_METHOD is not 0), even with -msse2 -mfpmath=sse. polyfit's "
      "results are defined step by step in IEEE single and double precision and would "
      "differ. Build for a processor with SSE2 or another IEEE unit.")
  endif()
endif()

# std::from_chars for double: libstdc++ 11 and libc++ 20 have it. Without it the
# reader converts its checked text with std::strtod.
check_cxx_source_compiles("
#include <charconv>
int probe()
{
    const char text[] = \"1.5\";
    double value = 0.0;
    return std::from_chars(text, text + 3, value, std::chars_format::general).ec == std::errc();
}" POLYFIT_HAVE_FLOAT_FROM_CHARS)
if(NOT POLYFIT_HAVE_FLOAT_FROM_CHARS)
  message(STATUS "std::from_chars for double not found: numbers are converted with std::strtod")
endif()

# std::to_chars for double with a precision: libstdc++ 11 and libc++ 14 have it.
# Without it the formatter works out the values its fast paths leave with its own
# big-integer arithmetic.
check_cxx_source_compiles("
#include <charconv>
int probe()
{
    char text[32];
    return std::to_chars(text, text + 32, 1.5, std::chars_format::general, 6).ec == std::errc();
}" POLYFIT_HAVE_FLOAT_TO_CHARS)
if(NOT POLYFIT_HAVE_FLOAT_TO_CHARS)
  message(STATUS "std::to_chars for double not found: the formatter's own exact digits are used")
endif()

# std::thread: a long row of the report is formatted in two halves at once
# where the library has threads. MinGW's win32 thread model (GCC 12) has none,
# and WebAssembly without shared memory runs one thread: there the rows are
# formatted in one go, to the same characters.
if(EMSCRIPTEN)
  set(POLYFIT_HAVE_THREADS OFF)
else()
  check_cxx_source_compiles("
#include <thread>
int probe()
{
    int value = 0;
    std::thread helper([&value] { value = 1; });
    helper.join();
    return value;
}" POLYFIT_HAVE_THREADS)
endif()
if(NOT POLYFIT_HAVE_THREADS)
  message(STATUS "std::thread not found: the report's rows are formatted in one thread")
endif()

unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
