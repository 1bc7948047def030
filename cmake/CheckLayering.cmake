# Checks that the folders of src/ read from the bottom of the house to its top: a file includes headers of
# its own folder and of folders below it, never of a folder above it or of a sibling feature folder. Tests
# are held to the folder they test (and tests/support). Run as a build step:
#   cmake -DOTF_SOURCE_DIR=<project> -DOTF_STAMP=<file> -P CheckLayering.cmake
#
# The rank of each folder; a file may include a folder of lower rank, or its own folder. Folders of the
# same rank (the feature windows) do not include one another.
set(otf_rank_platform 0)
set(otf_rank_core 1)
set(otf_rank_comm 2)
set(otf_rank_widgets 3)
set(otf_rank_terminal 4)
set(otf_rank_linktest 4)
set(otf_rank_loader 4)
set(otf_rank_dialogs 4)
set(otf_rank_app 5)
# The programs in tools/ stand beside the product: they may use its lower layers (platform, core, comm),
# and nothing includes them.
set(otf_rank_tools 3)
set(otf_leaf_tools ON)

file(GLOB_RECURSE otf_files RELATIVE "${OTF_SOURCE_DIR}"
     "${OTF_SOURCE_DIR}/src/*.h" "${OTF_SOURCE_DIR}/src/*.cpp" "${OTF_SOURCE_DIR}/src/*.h.in"
     "${OTF_SOURCE_DIR}/tests/*.h" "${OTF_SOURCE_DIR}/tests/*.cpp"
     "${OTF_SOURCE_DIR}/tools/*.h" "${OTF_SOURCE_DIR}/tools/*.cpp")

set(otf_faults "")
foreach(otf_file IN LISTS otf_files)
  # src/<folder>/... or tests/<folder>/...; tests/support may use the layers its library links. Every
  # program under tools/ is the one folder "tools".
  string(REGEX MATCH "^(src|tests|tools)/([^/]+)/" otf_match "${otf_file}")
  if(NOT otf_match)
    continue()
  endif()
  set(otf_tree "${CMAKE_MATCH_1}")
  set(otf_folder "${CMAKE_MATCH_2}")
  if(otf_tree STREQUAL "tools")
    set(otf_folder tools)
  endif()
  if(otf_tree STREQUAL "tests" AND otf_folder STREQUAL "support")
    set(otf_folder comm)
  endif()
  if(NOT DEFINED otf_rank_${otf_folder})
    list(APPEND otf_faults "${otf_file}: folder '${otf_folder}' has no place in the layer order")
    continue()
  endif()
  set(otf_own_rank ${otf_rank_${otf_folder}})

  file(STRINGS "${OTF_SOURCE_DIR}/${otf_file}" otf_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(otf_line IN LISTS otf_lines)
    string(REGEX MATCH "\"([^/\"]+)/" otf_inc "${otf_line}")
    if(NOT otf_inc)
      continue() # a header beside the file, or a generated moc file
    endif()
    set(otf_target "${CMAKE_MATCH_1}")
    if(otf_target STREQUAL otf_folder OR otf_target STREQUAL "support")
      continue()
    endif()
    if(NOT DEFINED otf_rank_${otf_target})
      continue() # not one of ours (a system or Qt header written with quotes)
    endif()
    if(DEFINED otf_leaf_${otf_target} OR NOT otf_rank_${otf_target} LESS otf_own_rank)
      string(STRIP "${otf_line}" otf_line)
      list(APPEND otf_faults "${otf_file}: ${otf_line} reaches up or across to ${otf_target}/")
    endif()
  endforeach()
endforeach()

if(otf_faults)
  list(JOIN otf_faults "\n  " otf_text)
  message(FATAL_ERROR "Include layering broken (a folder includes only folders below it):\n  ${otf_text}")
endif()
if(OTF_STAMP)
  file(TOUCH "${OTF_STAMP}")
endif()
