# Compares the translation files with what lupdate makes of the sources and fails on
# any difference, so a changed source text cannot silently lose its translation; with
# -DUPDATE=ON it writes lupdate's result into the files instead.
#   cmake -DLUPDATE=<lupdate> -DSOURCE_DIR=<tree> -DFOLDERS=<a,b> -DWORK_DIR=<dir> [-DUPDATE=ON]
#         -P Translations.cmake
# The files carry no source locations, so an edit elsewhere in a file changes nothing.
foreach(var LUPDATE SOURCE_DIR FOLDERS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Translations.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "," ";" FOLDERS "${FOLDERS}")
set(folders)
foreach(folder IN LISTS FOLDERS)
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder})
    list(APPEND folders ${SOURCE_DIR}/${folder})
  endif()
endforeach()

file(GLOB ts_files ${SOURCE_DIR}/resources/translations/*.ts)
file(MAKE_DIRECTORY ${WORK_DIR})
set(stale)
foreach(ts IN LISTS ts_files)
  get_filename_component(name ${ts} NAME)
  set(options -silent -locations none -no-ui-lines -I ${SOURCE_DIR})
  # English is the source text: its file holds only the plural forms.
  if(name MATCHES "_en\\.ts$")
    list(APPEND options -pluralonly)
  endif()
  if(UPDATE)
    set(target ${ts})
  else()
    set(target ${WORK_DIR}/${name})
    file(COPY_FILE ${ts} ${target})
  endif()
  # lupdate's notes on code it does not follow are no concern here; they show only
  # when it fails.
  execute_process(COMMAND ${LUPDATE} ${options} ${folders} -ts ${target} RESULT_VARIABLE failed
                  ERROR_VARIABLE notes)
  if(failed)
    message(FATAL_ERROR "lupdate failed on ${name}:\n${notes}")
  endif()
  if(NOT UPDATE)
    file(READ ${ts} before)
    file(READ ${target} after)
    if(NOT before STREQUAL after)
      list(APPEND stale ${name})
      execute_process(COMMAND diff -u ${ts} ${target})
    endif()
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "Not what the sources translate: ${stale}. Run `cmake --build build --target "
                      "update_translations`, then translate the new texts and mend the vanished ones.")
endif()
