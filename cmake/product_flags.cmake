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
function(kestrelon_gui_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/program_entry.cpp)
  target_link_libraries(${target} PRIVATE kestrelon_product_flags)
  target_link_options(${target} PRIVATE
    -nostartfiles -Wl,-e,${KESTRELON_ENTRY_SYMBOL}
    -mwindows -static -s -Wl,--gc-sections
    -Wl,--subsystem,windows:${KESTRELON_SUBSYSTEM_VERSION}
    -Wl,--major-os-version,5 -Wl,--minor-os-version,${KESTRELON_SUBSYSTEM_VERSION}
    -Wl,--dynamicbase -Wl,--nxcompat)
endfunction()
