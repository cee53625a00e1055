# The fonts the tests see: a fontconfig configuration of their own that holds only the fonts of
# the font packages tools/setup.sh installs, so a name or the system font resolves to the same
# face whatever else the machine has (fonts-urw-base35 would answer "Helvetica" with Nimbus Sans,
# fonts-noto-core "sans-serif" with Noto Sans). fontconfig takes directories, not files, so the
# packages' fonts are linked into one folder of the build. No cache directory: the few files are
# read at start-up and the test run writes nothing outside its build.
# Sets KITE_TEST_FONTS_ENV to "FONTCONFIG_FILE=..." for tests' ENVIRONMENT, empty when no font of
# those packages is found.
function(kite_test_fonts)
  set(KITE_TEST_FONTS_ENV "" PARENT_SCOPE)
  file(READ ${CMAKE_SOURCE_DIR}/tools/setup.sh setup)
  string(REGEX MATCHALL "fonts-[a-z0-9-]+" packages "${setup}")
  list(REMOVE_DUPLICATES packages)
  find_program(KITE_DPKG_QUERY dpkg-query)
  if(NOT KITE_DPKG_QUERY OR NOT packages)
    message(WARNING "Tests look fonts up in the machine's own fontconfig configuration")
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/test-fonts)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/files)
  set(fonts 0)
  # fontconfig's own rules as Debian enables them, without the user's and the machine's additions,
  # and those of the font packages, in the order of their names as in /etc/fonts/conf.d.
  set(rules "")
  foreach(conf IN ITEMS 10-hinting-slight 10-scale-bitmap-fonts 10-yes-antialias 11-lcdfilter-default
                        20-unhint-small-vera 30-metric-aliases 40-nonlatin 45-generic 45-latin 48-spacing
                        49-sansserif 60-generic 60-latin 65-fonts-persian 65-nonlatin 69-unifont
                        70-no-bitmaps 80-delicious 90-synthetic)
    set(path /usr/share/fontconfig/conf.avail/${conf}.conf)
    if(EXISTS ${path})
      list(APPEND rules "${conf}.conf|${path}")
    endif()
  endforeach()
  foreach(package IN LISTS packages)
    execute_process(COMMAND ${KITE_DPKG_QUERY} -L ${package} OUTPUT_VARIABLE listed ERROR_QUIET
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      continue()
    endif()
    string(REPLACE "\n" ";" listed "${listed}")
    foreach(path IN LISTS listed)
      if(path MATCHES "\\.(ttf|otf|ttc|otc)$" AND EXISTS ${path})
        get_filename_component(name ${path} NAME)
        file(CREATE_LINK ${path} ${dir}/files/${name} SYMBOLIC)
        math(EXPR fonts "${fonts} + 1")
      elseif(path MATCHES "^/etc/fonts/conf\\.avail/.*\\.conf$" AND EXISTS ${path})
        get_filename_component(name ${path} NAME)
        list(APPEND rules "${name}|${path}")
      endif()
    endforeach()
  endforeach()
  if(fonts EQUAL 0)
    message(WARNING "Tests look fonts up in the machine's own fontconfig configuration")
    return()
  endif()
  list(SORT rules)
  set(includes "")
  foreach(rule IN LISTS rules)
    string(REGEX REPLACE "^[^|]*\\|" "" path "${rule}")
    string(APPEND includes "  <include>${path}</include>\n")
  endforeach()
  file(WRITE ${dir}/fonts.conf
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
    "<fontconfig>\n"
    "  <dir>${dir}/files</dir>\n"
    "${includes}"
    "</fontconfig>\n")
  set(KITE_TEST_FONTS_ENV "FONTCONFIG_FILE=${dir}/fonts.conf" PARENT_SCOPE)
endfunction()
