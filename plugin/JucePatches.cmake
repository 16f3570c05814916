# JUCE is installed and called, never edited. Where a fault of JUCE's lies on the
# plug-in's road, a small patch in patches/juce/ mends it: it is applied here to a copy
# of the JUCE source in the build tree, and the VST3 module compiles that copy in place
# of the installed file. A patch that does not apply (another JUCE version) stops the
# configuration with a message that says so.

find_program(BRASQUET_PATCH_PROGRAM patch)

if(NOT BRASQUET_PATCH_PROGRAM)
  message(FATAL_ERROR "The 'patch' program is needed to apply patches/juce/ (scripts/install-deps.sh installs it)")
endif()

# The VST3 client's source, as JUCE's CMake package lists it for the wrapper target: a
# one-line file that includes VST3/juce_VST3_Wrapper.cpp.
get_target_property(_brasquet_vst3_client_sources juce::juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER _brasquet_vst3_client_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")

if(NOT _brasquet_vst3_client_sources)
  message(FATAL_ERROR "JUCE ${JUCE_VERSION}: no juce_audio_plugin_client_VST3.cpp among the VST3 client's sources; "
                      "patches/juce/ cannot be applied to this JUCE")
endif()

list(GET _brasquet_vst3_client_sources 0 _brasquet_vst3_client_source)
get_filename_component(_brasquet_vst3_client_dir "${_brasquet_vst3_client_source}" DIRECTORY)

# brasquet_patch_juce_source(<installed file> <patch> <patched copy>)
function(brasquet_patch_juce_source original patch_file patched)
  if(NOT EXISTS "${original}")
    message(FATAL_ERROR "JUCE ${JUCE_VERSION} has no ${original}: ${patch_file} cannot be applied")
  endif()

  get_filename_component(patched_dir "${patched}" DIRECTORY)
  get_filename_component(patched_name "${patched}" NAME)
  get_filename_component(original_name "${original}" NAME)
  set(work_dir "${patched_dir}/.patching")
  file(REMOVE_RECURSE "${work_dir}")
  file(MAKE_DIRECTORY "${work_dir}")
  file(COPY_FILE "${original}" "${work_dir}/${original_name}")

  execute_process(
    COMMAND "${BRASQUET_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=- -p1
            -i "${patch_file}"
    WORKING_DIRECTORY "${work_dir}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${work_dir}")
    message(FATAL_ERROR "${patch_file} does not apply to ${original} (JUCE ${JUCE_VERSION}); "
                        "it was written for JUCE 7.0.5 and must be brought up to date for this JUCE.\n${output}")
  endif()

  file(COPY_FILE "${work_dir}/${original_name}" "${patched}" ONLY_IF_DIFFERENT)
  file(REMOVE_RECURSE "${work_dir}")
  # A changed patch or JUCE update configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patch_file}")
endfunction()

# The VST3 wrapper: the component state a host hands back is split by the plug-in's own
# bounded reader (engine/ComponentState), never by ValueTree::readFromData.
set(BRASQUET_PATCHED_VST3_WRAPPER "${CMAKE_BINARY_DIR}/juce-patched/juce_VST3_Wrapper.cpp")
brasquet_patch_juce_source(
  "${_brasquet_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../patches/juce/juce_VST3_Wrapper-component-state.patch"
  "${BRASQUET_PATCHED_VST3_WRAPPER}")

# The installed client file is kept out of the module, and the patched wrapper compiled
# in its place. The wrapper's own relative includes ("../utility/...") still find JUCE's
# files through a quote-include path at the installed wrapper's folder.
set_source_files_properties("${_brasquet_vst3_client_source}" PROPERTIES HEADER_FILE_ONLY TRUE)
target_sources(Brasquet_VST3 PRIVATE "${BRASQUET_PATCHED_VST3_WRAPPER}")
set_source_files_properties("${BRASQUET_PATCHED_VST3_WRAPPER}" PROPERTIES
  COMPILE_OPTIONS "-iquote;${_brasquet_vst3_client_dir}/VST3")
