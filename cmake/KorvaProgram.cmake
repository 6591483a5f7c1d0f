# korva_program(NAME SOURCES...): compiles C (or assembly) sources into the ProgramImage
# ${KORVA_PROGRAM_DIR}/NAME.kvi through `korva image`, as every test and example program is made.
# Programs are freestanding 32-bit code: they call the runtime by link name and use no C library.
set(KORVA_PROGRAM_CFLAGS -m32 -c -O1 -ffreestanding -fno-pic -fno-builtin -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-omit-frame-pointer -I${CMAKE_SOURCE_DIR}/tests/programs
    -I${CMAKE_SOURCE_DIR}/include)
set(KORVA_PROGRAM_DIR ${CMAKE_BINARY_DIR}/programs)
file(GLOB KORVA_PROGRAM_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/programs/*.h)
list(APPEND KORVA_PROGRAM_HEADERS ${CMAKE_SOURCE_DIR}/include/korva/program.h)

function(korva_program name)
  set(objects)
  foreach(src ${ARGN})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${KORVA_PROGRAM_DIR}/${name}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVA_PROGRAM_DIR}/${name}
      COMMAND gcc ${KORVA_PROGRAM_CFLAGS} ${src} -o ${obj}
      DEPENDS ${src} ${KORVA_PROGRAM_HEADERS}
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  add_custom_command(OUTPUT ${KORVA_PROGRAM_DIR}/${name}.kvi
    COMMAND $<TARGET_FILE:korva> image -o ${KORVA_PROGRAM_DIR}/${name}.kvi ${objects}
    DEPENDS korva ${objects}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KORVA_PROGRAM_IMAGES ${KORVA_PROGRAM_DIR}/${name}.kvi)
endfunction()

# korva_basic_program(NAME SOURCE): compiles a Korva Basic program into the ProgramImage
# ${KORVA_PROGRAM_DIR}/NAME.kvi with `korva build` (which learns the command set from the runtime
# library beside it). Files the program includes are found by the compiler at build time; list them
# in DEPENDS to rebuild when they change.
function(korva_basic_program name source)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${KORVA_PROGRAM_DIR}/${name}.kvi
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVA_PROGRAM_DIR}
    COMMAND $<TARGET_FILE:korva> build -o ${KORVA_PROGRAM_DIR}/${name}.kvi ${source}
    DEPENDS korva korvaruntime ${source} ${ARG_DEPENDS}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KORVA_PROGRAM_IMAGES ${KORVA_PROGRAM_DIR}/${name}.kvi)
endfunction()
