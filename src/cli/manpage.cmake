# cmake -DCLI=<velumark-cli> -DHELP2MAN=<help2man> -DLANGUAGE=<en|zh_CN> -DJSON=<page.h2m> -DOUTPUT=<page.1>
#       -P manpage.cmake
# help2man turns the program's --help, in LANGUAGE, into the page; every command's own --help
# follows in a section of its own, then the JSON that each command writes (JSON, an include file).

# The program speaks the language of its locale; a program folder of its own (without a
# config.ini) keeps the developer's language setting out of the page.
get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(ENV{VELUMARK_HOME} "${OUTPUT}.home")
file(MAKE_DIRECTORY "${OUTPUT}.home")
if(LANGUAGE STREQUAL "en")
  set(locale "en_US.UTF-8")
  set(commands_label "Commands")
  set(examples_heading "\n.SH EXAMPLES\n.IP\n")
  set(name_line "velumark-cli \\- command line for the notes of Velumark")
  set(commands_section "COMMANDS")
else()
  set(locale "C.UTF-8")
  set(commands_label "命令")
  set(examples_heading "示例：\n.IP\n")
  set(name_line "velumark-cli \\- Velumark 注释的命令行")
  set(commands_section "命令")
endif()
set(ENV{LC_ALL} "${locale}")

# The commands a help lists under its commands heading, one per line.
function(listed_commands help out)
  set(names "")
  string(FIND "${help}" "\n${commands_label}:\n" at)
  if(at GREATER -1)
    string(SUBSTRING "${help}" ${at} -1 section)
    string(SUBSTRING "${section}" 1 -1 section)
    string(FIND "${section}" "\n\n" end)
    if(end GREATER -1)
      string(SUBSTRING "${section}" 0 ${end} section)
    endif()
    string(REGEX MATCHALL "\n  [a-z][a-z-]*" lines "${section}")
    foreach(line IN LISTS lines)
      string(SUBSTRING "${line}" 3 -1 name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(command_help command out)
  separate_arguments(words UNIX_COMMAND "${command}")
  execute_process(COMMAND ${CLI} ${words} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed: ${rc}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# The name line comes from here too: help2man would take a --name argument for Latin-1.
set(include "[NAME]\n${name_line}\n[${commands_section}]\n")
# Every command the help lists, each followed by the commands it has of its own (templates add).
command_help("" help)
listed_commands("${help}" queue)
while(NOT queue STREQUAL "")
  list(POP_FRONT queue command)
  command_help("${command}" help)
  listed_commands("${help}" subcommands)
  list(TRANSFORM subcommands PREPEND "${command} ")
  list(PREPEND queue ${subcommands})
  # roff: a backslash is written twice, and a line must not begin with a dot or an apostrophe.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND include ".SS ${command}\n.nf\n${help}.fi\n")
endwhile()
file(WRITE "${OUTPUT}.include" "${include}")
# help2man sets the locale of the program it runs; its own perl would warn about one that the
# system does not have.
unset(ENV{LC_ALL})
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=${locale}
          --include=${OUTPUT}.include --include=${JSON} --output=${OUTPUT} ${CLI}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${rc}")
endif()

file(READ "${OUTPUT}" page)
# The examples are commands: one per line, as the help shows them, not filled into a paragraph.
string(FIND "${page}" "${examples_heading}" at)
if(at GREATER -1)
  string(SUBSTRING "${page}" 0 ${at} before)
  string(SUBSTRING "${page}" ${at} -1 after)
  string(REPLACE "${examples_heading}" "${examples_heading}.nf\n" after "${after}")
  string(FIND "${after}" "\n.PP\n" end)
  string(SUBSTRING "${after}" 0 ${end} examples)
  string(SUBSTRING "${after}" ${end} -1 rest)
  set(page "${before}${examples}\n.fi${rest}")
endif()
# troff knows no line breaks inside Chinese text, which has no blanks: a zero-width break point
# (\:) after each Chinese character or mark lets it wrap there, though not before a closing mark
# nor after an opening one; lines are filled without stretching the blanks between words.
string(FIND "${page}" "\n.SH DESCRIPTION\n" at)
if(at GREATER -1)
  string(SUBSTRING "${page}" 0 ${at} head)
  string(SUBSTRING "${page}" ${at} -1 body)
  # The three-byte UTF-8 forms of U+3000 to U+9FFF and U+F000 to U+FFFF (punctuation, CJK
  # ideographs, fullwidth forms).
  string(ASCII 227 lead_first)
  string(ASCII 233 lead_last)
  string(ASCII 239 lead_full)
  string(ASCII 128 tail_first)
  string(ASCII 191 tail_last)
  set(tail "[${tail_first}-${tail_last}]")
  string(REGEX REPLACE "([${lead_first}-${lead_last}${lead_full}]${tail}${tail})" "\\1\\\\:" body "${body}")
  string(REGEX REPLACE "\\\\:(，|。|；|：|、|）|》|”|’)" "\\1" body "${body}")
  string(REGEX REPLACE "(（|《)\\\\:" "\\1" body "${body}")
  string(REGEX REPLACE "\n(\\.TH [^\n]*\n)" "\n\\1.ad l\n" head "${head}")
  set(page "${head}${body}")
endif()
file(WRITE "${OUTPUT}" "${page}")
