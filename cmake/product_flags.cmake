# Compile and link settings of the shipped programs and the libraries they link.
# Small, static, wide-character, no C++ runtime features (exceptions, RTTI).
add_library(kestrelon_product_flags INTERFACE)
target_compile_definitions(kestrelon_product_flags INTERFACE
  UNICODE _UNICODE _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0600)
target_compile_options(kestrelon_product_flags INTERFACE
  -Oz -Wall -Wextra -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections -fmerge-all-constants -fno-inline-small-functions -fno-shrink-wrap
  -fno-ident)

# The Windows version the programs declare: XP (5.01) for 32-bit, XP x64 / 2003 (5.02) for 64-bit.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KESTRELON_SUBSYSTEM_VERSION 5.01)
else()
  set(KESTRELON_SUBSYSTEM_VERSION 5.02)
endif()

# The process entry of the programs (platform/program_entry.cpp); 32-bit symbols
# carry a leading underscore.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KESTRELON_ENTRY_SYMBOL _ProgramEntry)
else()
  set(KESTRELON_ENTRY_SYMBOL ProgramEntry)
endif()

# Makes |target| a release Windows GUI program: wide entry, stripped, no C
# runtime start-up code, no dynamic C or C++ runtime beside the system's DLLs.
# A program without its entry does not link (the linker would otherwise only
# warn, and start the program at the first byte of its code).
function(kestrelon_gui_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/program_entry.cpp)
  target_link_libraries(${target} PRIVATE kestrelon_product_flags)
  target_link_options(${target} PRIVATE
    -nostartfiles -Wl,-e,${KESTRELON_ENTRY_SYMBOL} -Wl,--require-defined=${KESTRELON_ENTRY_SYMBOL}
    -mwindows -static -s -Wl,--gc-sections
    -Wl,--subsystem,windows:${KESTRELON_SUBSYSTEM_VERSION}
    -Wl,--major-os-version,5 -Wl,--minor-os-version,${KESTRELON_SUBSYSTEM_VERSION}
    -Wl,--dynamicbase -Wl,--nxcompat)
endfunction()

# Builds the shipped |target| from the sources of |libraries| (and its own)
# as one translation unit compiled with -fwhole-program, in place of linking
# the libraries: the compiler then sees the whole program, so a function with
# one caller is placed in that caller and what nothing calls goes, across the
# files of the three layers. This is what link-time optimisation would do;
# the mingw-w64 linker crashes on that. The libraries stay as they are for
# the tests, which link them. A name in a file's anonymous namespace must be
# unique in the program: two of the same name do not compile.
function(kestrelon_whole_program target)
  foreach(library ${ARGN})
    get_target_property(sources ${library} SOURCES)
    get_target_property(folder ${library} SOURCE_DIR)
    foreach(source ${sources})
      target_sources(${target} PRIVATE ${folder}/${source})
    endforeach()
    target_include_directories(${target} PRIVATE ${folder})
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link ${links})
      if(NOT link MATCHES "^kestrelon_")
        target_link_libraries(${target} PRIVATE ${link})
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${target} PRIVATE -fwhole-program)
endfunction()
