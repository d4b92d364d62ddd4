# Runs the main menu program offscreen in a home folder of its own (its
# embedded database is made there), starting the document form and grabbing
# the screen; fails unless it ends with status 0 and writes the picture.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(REMOVE ${SHOT})
get_filename_component(shots ${SHOT} DIRECTORY)
file(MAKE_DIRECTORY ${shots})
# PLATFORM is "offscreen", or "xcb" for a run under Xvfb with openbox
# (through WRAPPER).
if(PLATFORM STREQUAL "xcb")
  set(platform_env "")
  set(wrapper ${WRAPPER})
else()
  set(platform_env QT_QPA_PLATFORM=offscreen)
  set(wrapper "")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK} XDG_CONFIG_HOME=${WORK}/.config XDG_DATA_HOME=${WORK}/.local/share
          XDG_RUNTIME_DIR=${WORK} ${platform_env} VELTRANA_SETTINGS=${WORK}/none.ini
          ${wrapper} ${PROGRAM} --choose=TCW50100 --screenshot=${SHOT}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 90)
if(rc EQUAL 77)
  message("SKIPPED: ${out}")
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mainmenu ended with ${rc}\n${out}\n${err}")
endif()
if(NOT EXISTS ${SHOT})
  message(FATAL_ERROR "mainmenu wrote no screenshot\n${out}\n${err}")
endif()
file(SIZE ${SHOT} size)
if(size LESS 1000)
  message(FATAL_ERROR "the screenshot is too small to show anything (${size} bytes)")
endif()
