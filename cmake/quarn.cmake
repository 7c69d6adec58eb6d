# Shared build settings and test helpers.

if(WIN32)
  add_compile_options(-Wall -Wextra)
  # Optimised for size: the setup waits on disks, child processes and Windows Installer, never on loops of
  # its own. A section per function and datum lets every program's link keep only what it reaches.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Os> -ffunction-sections -fdata-sections)
  # No run-time type information: nothing asks a type its name or casts down by it, and the names and
  # tables of every class with a vtable cost the exe about 12 KB. Exceptions still match by type.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--gc-sections>)
  # GNU ld's PE script keeps every .pdata entry, and with it every function of every object it links, so
  # --gc-sections drops next to nothing: the product is optimised at link time instead, which keeps only
  # what the program reaches. Its objects carry machine code as well (fat), so that the tests link them
  # as plain objects, quickly; only the shipped exe and its test twin link with LTO (quarn_product).
  # One partition: the toolchain's default partitioning fails with an internal compiler error.
  set(lto $<BOOL:$<TARGET_PROPERTY:QUARN_LTO>>)
  add_link_options($<${lto}:-flto> $<${lto}:-flto-partition=one> $<${lto}:-Oz> $<$<NOT:${lto}>:-fno-lto>)
  # Reproducible: the same commit built anywhere gives the same shipped bytes. No folder of the
  # checkout or the build reaches the objects (file names in assertions, debug information), and the
  # PE header's link time stamp is zero.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  add_link_options(LINKER:--no-insert-timestamp)
else()
  add_compile_options(-Wall -Wextra)
  option(QUARN_SANITIZE "Build native code with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
  if(QUARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# The product's own code (its libraries and the exe's objects): optimised for size at link time (-Oz,
# which GCC 12 knows: a little smaller than -Os), and built without
# exceptions and unwind tables. Nothing in it throws or catches; what the library would throw (an
# allocation that fails, a wrong index) ends the program, as an uncaught exception did. A try, catch or
# throw in this code is a compile error, so none slips in unnoticed; a source that needs them says why and
# is given both back by quarn_product_exceptions. The native build keeps exceptions for its sanitizer
# tests; the fuzz build reads the page's messages as the product does (tests/fuzz).
function(quarn_product target)
  if(NOT WIN32)
    return()
  endif()
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Oz> -flto -ffat-lto-objects $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES QUARN_LTO ON)
  endif()
endfunction()

# Sources of the product that must keep exceptions (each says why where it catches).
function(quarn_product_exceptions)
  if(WIN32)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES
      COMPILE_OPTIONS "-fexceptions;-fasynchronous-unwind-tables")
  endif()
endfunction()

# nlohmann-json is header-only; the cross compiler must not see the rest of /usr/include.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is missing (run scripts/setup-machine.sh)")
endif()
set(QUARN_SHIM_INCLUDE ${CMAKE_BINARY_DIR}/shim-include)
file(MAKE_DIRECTORY ${QUARN_SHIM_INCLUDE})
if(NOT EXISTS ${QUARN_SHIM_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${QUARN_SHIM_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(quarn_json INTERFACE)
target_include_directories(quarn_json SYSTEM INTERFACE ${QUARN_SHIM_INCLUDE})

# GoogleTest: Debian's build natively; for Windows, compiled from Debian's sources with the cross toolchain.
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(quarn_gtest_main INTERFACE)
  target_link_libraries(quarn_gtest_main INTERFACE gtest_main)
else()
  find_package(GTest REQUIRED)
  add_library(quarn_gtest_main INTERFACE)
  target_link_libraries(quarn_gtest_main INTERFACE GTest::gtest_main)
endif()

# One folder's code: PORTABLE sources (no Windows include; built natively too and tested with
# sanitizers) go into quarn_core, WINDOWS sources (the Win32 edge and the page jobs) into quarn_win.
# Every layer folder and every stage is built this way, each from its own CMakeLists.txt.
function(quarn_sources)
  cmake_parse_arguments(S "" "" "PORTABLE;WINDOWS" ${ARGN})
  if(S_PORTABLE)
    target_sources(quarn_core PRIVATE ${S_PORTABLE})
  endif()
  if(WIN32 AND S_WINDOWS)
    target_sources(quarn_win PRIVATE ${S_WINDOWS})
  endif()
endfunction()

# Windows paths of files on this machine, as Wine sees them (drive Z: is the Unix root).
function(quarn_wine_path out unix_path)
  string(REPLACE "/" "\\" p "${unix_path}")
  set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# Carried files linked in as read-only data: writes the assembly source SRC holding each FILE between the
# symbols <SYMBOL>_begin and <SYMBOL>_end (16-byte aligned), to be assembled into the binary that reads
# them. Arguments after SRC: SYMBOL FILE pairs.
function(quarn_incbin src)
  set(text "/* Generated: carried files as read-only data. */\n    .section .rdata,\"dr\"\n")
  set(files)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest symbol file)
    string(APPEND text "    .balign 16\n    .globl ${symbol}_begin\n    .globl ${symbol}_end\n"
                       "${symbol}_begin:\n    .incbin \"${file}\"\n${symbol}_end:\n")
    list(APPEND files ${file})
  endwhile()
  file(WRITE ${src} "${text}")
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

set(QUARN_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/harness/wine-run.sh)
set(QUARN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)

# A test of portable logic: natively it runs directly, in the Windows build under Wine.
function(quarn_portable_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quarn_core quarn_gtest_main)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${QUARN_WINE_RUN} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QUARN_WINE_PREFIX=${QUARN_WINE_PREFIX}" TIMEOUT 300)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

# A Windows test that runs under Wine. FRESH gives it a throwaway copy of the build's prefix, for tests
# that change machine state (installs, registry roots, system tools replaced by stand-ins).
# ENV adds environment entries (NAME=value); TIMEOUT in seconds (default 300); PAYLOADS names a payload
# library other than the build's own (see payloads/); DRIVES adds drives (LETTER=KIND, with FRESH);
# LABELS gives the test ctest labels; ARGS are passed to the program. OF names a test program made by an
# earlier call, run once more as a test of its own (SOURCES, LIBS, DEPENDS and PAYLOADS are that call's).
# A stand-in WebView2 runtime for tests, never part of the exe: EmbeddedBrowserWebView.dll in the
# target's own runtime/ folder, where a test prefix registers it as the real runtime's library.
function(quarn_webview2_standin target source)
  add_library(${target} SHARED ${source})
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ole32 user32 ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/runtime)
endfunction()

function(quarn_wine_test name)
  cmake_parse_arguments(T "FRESH" "TIMEOUT;PAYLOADS;OF" "SOURCES;LIBS;ENV;DEPENDS;DRIVES;LABELS;ARGS" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(T_OF)
    set(program ${T_OF})
  else()
    set(program ${name})
    add_executable(${name} ${T_SOURCES})
    if(NOT T_PAYLOADS)
      set(T_PAYLOADS quarn_payload_data)
    endif()
    target_link_libraries(${name} PRIVATE quarn_win ${T_PAYLOADS} quarn_gtest_main ${T_LIBS})
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
  endif()
  set(flags)
  if(T_FRESH)
    set(flags --fresh)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(run ${QUARN_WINE_RUN})
  if(T_DRIVES)
    # Drives of the test's own (see tests/harness/with-drives.sh) in a mount namespace of its own.
    set(run ${CMAKE_SOURCE_DIR}/tests/harness/with-drives.sh ${T_DRIVES} -- ${QUARN_WINE_RUN})
  endif()
  add_test(NAME ${name} COMMAND ${run} ${flags} $<TARGET_FILE:${program}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QUARN_WINE_PREFIX=${QUARN_WINE_PREFIX};${T_ENV}"
    TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# An interface library `target` that links delay-import libraries of the given system DLLs in place of
# the toolchain's import libraries (made at build time by tools/make_delay_import_lib.sh): each DLL is
# loaded at the first call into it, not when the program starts.
function(quarn_delay_imports target)
  set(dir ${CMAKE_BINARY_DIR}/delay-import)
  set(libs)
  foreach(dll ${ARGN})
    find_library(QUARN_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED)
    set(lib ${dir}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make_delay_import_lib.sh ${CMAKE_NM} ${CMAKE_DLLTOOL}
              ${QUARN_IMPORT_LIB_${dll}} ${dll}.dll ${lib}
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_delay_import_lib.sh ${QUARN_IMPORT_LIB_${dll}}
      COMMENT "Making the delay-import library of ${dll}.dll"
      VERBATIM)
    list(APPEND libs ${lib})
  endforeach()
  add_custom_target(${target}_libraries DEPENDS ${libs})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_libraries)
  target_link_libraries(${target} INTERFACE ${libs})
endfunction()
