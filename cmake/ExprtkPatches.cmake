# SPDX-License-Identifier: MIT
# The engine patch series: cmake/exprtk-patches/series lists the patches in the order they
# apply, one fault of the engine per patch, each opening with a header that says what it
# fixes. They are written against exprtk 0.0.3 (the release dated 20240101, Debian's
# libexprtk-dev 0.0.3); another release is refused rather than patched blindly.
#
# varnel_patch_exprtk(HEADER OUTPUT_DIR HINT) copies HEADER into OUTPUT_DIR and applies the
# series to the copy. The copy is made again whenever the header or a patch changes (both
# are configure dependencies), and left alone otherwise, so that rebuilds stay incremental.
set(VARNEL_EXPRTK_PATCH_DIR ${CMAKE_CURRENT_LIST_DIR}/exprtk-patches)
set(VARNEL_EXPRTK_RELEASE_DATE 20240101)

function(varnel_patch_exprtk header output_dir hint)
  file(STRINGS "${VARNEL_EXPRTK_PATCH_DIR}/series" patches REGEX "^[^#]")
  set(inputs "${header}" "${VARNEL_EXPRTK_PATCH_DIR}/series")
  foreach (patch IN LISTS patches)
    list(APPEND inputs "${VARNEL_EXPRTK_PATCH_DIR}/${patch}")
  endforeach ()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})

  set(stamp "")
  foreach (input IN LISTS inputs)
    file(SHA256 "${input}" hash)
    string(APPEND stamp "${hash}\n")
  endforeach ()
  if (EXISTS "${output_dir}/stamp" AND EXISTS "${output_dir}/exprtk.hpp")
    file(READ "${output_dir}/stamp" previous)
    if (previous STREQUAL stamp)
      return()
    endif ()
  endif ()

  file(STRINGS "${header}" release REGEX "char_cptr date += \"${VARNEL_EXPRTK_RELEASE_DATE}\"")
  if (NOT release)
    message(FATAL_ERROR "${header} is not exprtk 0.0.3 (the release dated "
                        "${VARNEL_EXPRTK_RELEASE_DATE}), which the engine patches in "
                        "${VARNEL_EXPRTK_PATCH_DIR} were written for. ${hint}")
  endif ()
  find_program(VARNEL_PATCH_PROGRAM patch)
  if (NOT VARNEL_PATCH_PROGRAM)
    message(FATAL_ERROR "The program patch is needed to apply the engine patches "
                        "(Debian: apt-get install patch)")
  endif ()

  file(REMOVE_RECURSE "${output_dir}")
  file(MAKE_DIRECTORY "${output_dir}")
  file(COPY "${header}" DESTINATION "${output_dir}")
  foreach (patch IN LISTS patches)
    execute_process(COMMAND "${VARNEL_PATCH_PROGRAM}" -p1 --batch --forward --no-backup-if-mismatch
                            --fuzz=0 -i "${VARNEL_EXPRTK_PATCH_DIR}/${patch}"
                    WORKING_DIRECTORY "${output_dir}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (failed)
      file(REMOVE_RECURSE "${output_dir}")
      message(FATAL_ERROR "The engine patch ${patch} does not apply to ${header}:\n${output}\n"
                          "${hint}")
    endif ()
  endforeach ()
  list(LENGTH patches count)
  message(STATUS "Applied ${count} engine patches to a copy of exprtk.hpp in ${output_dir}")
  file(WRITE "${output_dir}/stamp" "${stamp}")
endfunction()
