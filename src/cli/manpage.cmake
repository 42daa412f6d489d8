# cmake -DCLI=<velumark-cli> -DHELP2MAN=<help2man> -DOUTPUT=<page.1> -P manpage.cmake
# help2man turns the program's --help into the page; every command's own --help follows in a
# section of its own.
set(commands show add rm paths log copy unlink search export-picture export-log templates "templates add"
    "templates rm" backup restore check)
# The name line comes from here too: help2man would take a --name argument for Latin-1.
set(include "[NAME]\nvelumark-cli \\- Velumark 注释的命令行\n[命令]\n")
foreach(command IN LISTS commands)
  separate_arguments(words UNIX_COMMAND "${command}")
  execute_process(COMMAND ${CLI} ${words} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed: ${rc}")
  endif()
  # roff: a backslash is written twice, and a line must not begin with a dot or an apostrophe.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND include ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}.include" "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=C.UTF-8
          --include=${OUTPUT}.include --output=${OUTPUT} ${CLI}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${rc}")
endif()
