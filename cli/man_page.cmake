# Builds sortivo-cli.1 from the program's own --help texts with help2man:
#   cmake -DCLI=path/to/sortivo-cli -DHELP2MAN=help2man -DOUT=sortivo-cli.1 -P man_page.cmake
# help2man reads `sortivo-cli --help` and `--version`; each command's --help is
# added as a COMMANDS section, shown as printed (roff's special characters
# escaped), so the page never says anything the program does not.

foreach(var CLI HELP2MAN OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "man_page.cmake needs -D${var}=...")
    endif()
endforeach()

set(include_file "${OUT}.h2m")
set(text "[COMMANDS]\n")
foreach(command extract draw fingerprint verify)
    execute_process(COMMAND "${CLI}" ${command} --help
                    OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CLI} ${command} --help failed")
    endif()
    # Backslashes first, then anything roff would take for a request.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE "${include_file}" "${text}")

execute_process(
    COMMAND "${HELP2MAN}" --no-info --section 1 --source "Sortivo"
            --name "pick random winners from a list of competitors, from a terminal"
            --include "${include_file}" --output "${OUT}" "${CLI}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${CLI}")
endif()
