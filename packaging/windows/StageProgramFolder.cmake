# Makes the Windows program folder afresh: the program and its modules, every DLL they import
# that is not Windows' own (found by walking the import tables, so that a library gained or lost
# changes the folder by itself), Qt's plugins with what they import, Qt's Russian texts, the
# fonts, the read-me and the licences. Writes the uninstaller's list of what it put there.
#
#   cmake -DSETTINGS=stage-settings.cmake -P StageProgramFolder.cmake
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

# Windows' own libraries: never shipped. A DLL that is neither one of these nor found in the
# build's folders stops the staging, since the program would not start without it.
set(system_dlls
  advapi32 authz bcrypt comctl32 comdlg32 crypt32 d2d1 d3d9 d3d11 d3d12 dnsapi dwmapi dwrite dxgi
  gdi32 gdiplus imm32 iphlpapi kernel32 mpr msvcrt ncrypt netapi32 ntdll ole32 oleaut32 secur32
  setupapi shcore shell32 shlwapi user32 userenv uxtheme version winhttp winmm winspool wtsapi32
  ws2_32 wldap32)

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})

# The DLLs of each folder by lower-case name: the import tables do not keep the files' case.
set(known "")
foreach(folder IN LISTS DLL_FOLDERS)
  file(GLOB dlls LIST_DIRECTORIES false "${folder}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name ${dll} NAME)
    string(TOLOWER ${name} key)
    if(NOT DEFINED "found_${key}")
      set("found_${key}" ${dll})
    endif()
  endforeach()
endforeach()

set(queue "")
set(shipped "")
foreach(name IN LISTS OWN)
  if(NOT EXISTS ${BUILT}/${name})
    message(FATAL_ERROR "${BUILT}/${name} is not built")
  endif()
  file(COPY ${BUILT}/${name} DESTINATION ${FOLDER})
  execute_process(COMMAND ${STRIP} --strip-unneeded ${FOLDER}/${name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} failed on ${FOLDER}/${name}")
  endif()
  string(TOLOWER ${name} key)
  list(APPEND shipped ${key})
  list(APPEND queue ${FOLDER}/${name})
endforeach()
foreach(plugin IN LISTS PLUGINS)
  if(NOT EXISTS ${PLUGIN_FOLDER}/${plugin})
    message(FATAL_ERROR "Qt's plugin ${PLUGIN_FOLDER}/${plugin} is missing")
  endif()
  get_filename_component(subfolder ${plugin} DIRECTORY)
  file(COPY ${PLUGIN_FOLDER}/${plugin} DESTINATION ${FOLDER}/${subfolder})
  list(APPEND queue ${FOLDER}/${plugin})
endforeach()

while(queue)
  list(POP_FRONT queue binary)
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    string(REGEX REPLACE "\\.dll$" "" stem "${key}")
    if(key IN_LIST shipped OR stem IN_LIST system_dlls OR key MATCHES "^api-ms-win-")
      continue()
    endif()
    if(NOT DEFINED "found_${key}")
      get_filename_component(importer ${binary} NAME)
      message(FATAL_ERROR "${importer} imports ${name}, which is neither a library of Windows "
                          "nor in any of: ${DLL_FOLDERS}")
    endif()
    file(COPY "${found_${key}}" DESTINATION ${FOLDER})
    list(APPEND shipped ${key})
    list(APPEND queue "${found_${key}}")
  endforeach()
endwhile()

file(COPY ${TRANSLATION} DESTINATION ${FOLDER}/translations)
file(COPY ${FONTS} DESTINATION ${FOLDER}/fonts)

# Texts for Notepad, with Windows' line ends.
function(copy_text source target)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()
copy_text(${README} ${FOLDER}/README.txt)
copy_text(${PROGRAM_LICENCE} ${FOLDER}/LICENSE.txt)
foreach(pair IN LISTS LICENCES)
  string(REGEX REPLACE "=.*" "" component "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" source "${pair}")
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The licence of ${component}, ${source}, is missing: install its Debian package")
  endif()
  copy_text(${source} ${FOLDER}/licences/${component}.txt)
endforeach()

# The uninstaller removes exactly what was installed, deepest first, and leaves anything the
# tester put in the folder.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*)
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT files)
set(lines "")
foreach(file IN LISTS files)
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND lines "Delete \"$INSTDIR\\${file}\"\n")
endforeach()
list(REMOVE_ITEM folders ${files})
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" folder "${folder}")
  string(APPEND lines "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${UNINSTALL_LIST} "${lines}")
