# Unity batches that compile the same in every checkout.
#
# CMake's own unity files include each source by its absolute path, so a
# clone of the project in another folder produces other batch files, and a
# compiler cache shared by both (ccache with CCACHE_BASEDIR) never hits. Our
# batch files include the sources by their path below the project folder
# ("core/src/model/state.cpp") and find them through an include directory,
# which ccache rewrites to a relative path: the batch files, the compiler's
# command line and its preprocessed output are the same in every checkout.
#
# A batch holds up to KELVARO_UNITY_BATCH_SIZE .cpp files of one target, in
# the target's order. Sources marked SKIP_UNITY_BUILD_INCLUSION, or with
# compile definitions of their own, are compiled on their own as before.

set(KELVARO_UNITY_BATCH_SIZE 12)

function(kelvaro_write_batch target index content out_list)
  set(file "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
  # Rewritten only when the content changes, so a reconfigure rebuilds nothing.
  file(CONFIGURE OUTPUT "${file}" CONTENT "/* generated: a unity batch of ${target} */\n${content}" @ONLY)
  set(${out_list} ${${out_list}} "${file}" PARENT_SCOPE)
endfunction()

function(kelvaro_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batches "")
  set(content "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
    get_source_file_property(skip "${absolute}" DIRECTORY "${source_dir}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions "${absolute}" DIRECTORY "${source_dir}" COMPILE_DEFINITIONS)
    if(skip OR definitions)
      continue()
    endif()
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${absolute}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    string(APPEND content "#include \"${relative}\"\n")
    set_source_files_properties("${absolute}" DIRECTORY "${source_dir}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL KELVARO_UNITY_BATCH_SIZE)
      kelvaro_write_batch(${target} ${index} "${content}" batches)
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    kelvaro_write_batch(${target} ${index} "${content}" batches)
  endif()
  if(batches)
    target_sources(${target} PRIVATE ${batches})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# Every library and executable defined below `dir` (and in it) gets batches.
function(kelvaro_unity_batches_below dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      kelvaro_unity_batches(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kelvaro_unity_batches_below("${subdir}")
  endforeach()
endfunction()
