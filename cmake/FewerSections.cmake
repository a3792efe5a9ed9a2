# sep_fewer_sections_script(<out>): writes the linker's own default script for executables with three
# of its small sections folded into their neighbours, each of which would otherwise take a 512-byte
# block of the file and a section header for a few bytes: the thread-local template (.tls, 8 bytes)
# goes to the start of .data, so that it still starts its section as the TLS directory's offsets
# assume; the C runtime's start-up and exit tables (.CRT, 56 bytes), writable as they were, go to the
# end of .data; the unwind tables (.eh_frame) go into the read-only .rdata before the runtime's
# pseudo-relocation list, whose end marks follow that section. Everything else is the linker's
# script as this toolchain has it; a script whose pieces are not found stops the configure step.
function(sep_fewer_sections_script out)
  execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CMAKE_LINKER} --verbose failed")
  endif()
  # The script stands between two lines of '='.
  if(NOT text MATCHES "\n=+\n(.*)\n=+\n")
    message(FATAL_ERROR "${CMAKE_LINKER} --verbose shows no default script")
  endif()
  set(text "${CMAKE_MATCH_1}\n")
  # Cuts the output section <name> from text; its statements in <var>.
  macro(sep_cut name var)
    string(REPLACE "." "[.]" pattern "${name}")
    string(REGEX MATCH "\n  ${pattern} BLOCK\\(__section_alignment__\\) :\n  {\n([^}]*)\n  }\n" whole "${text}")
    if(whole STREQUAL "")
      message(FATAL_ERROR "the linker's default script has no section ${name} of the expected form")
    endif()
    set(${var} "${CMAKE_MATCH_1}\n")
    string(REPLACE "${whole}" "\n" text "${text}")
  endmacro()
  sep_cut(.eh_frame eh_frame)
  sep_cut(.CRT crt)
  sep_cut(.tls tls)
  foreach(anchor "    __data_start__ = . ;\n" "    KEEP\\(\\*\\(\\.jcr\\)\\)\n" "\\*\\(SORT\\(\\.rdata\\$\\*\\)\\)\n")
    if(NOT text MATCHES "${anchor}")
      message(FATAL_ERROR "the linker's default script has no '${anchor}'")
    endif()
  endforeach()
  string(REPLACE "    __data_start__ = . ;\n" "${tls}    __data_start__ = . ;\n" text "${text}")
  # The runtime's TLS start-up list (.CRT$XD*), which the default script leaves to the orphan rule,
  # follows the tables as it did in .CRT.
  string(REPLACE "    KEEP(*(.jcr))\n" "    KEEP(*(.jcr))\n${crt}    KEEP (*(SORT(.CRT$XD*)))\n" text "${text}")
  string(REPLACE "*(SORT(.rdata$*))\n" "*(SORT(.rdata$*))\n${eh_frame}" text "${text}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
