# The VST3 plug-in target: identity reported to hosts, formats and JUCE settings.
# juce_add_plugin makes the shared-code library `Brasquet` (engine, UI kit and editor
# are added to it by the root CMakeLists) and the module target `Brasquet_VST3`.

juce_add_plugin(Brasquet
  COMPANY_NAME "Veltrin"
  PRODUCT_NAME "Brasquet"
  VERSION 0.0.1
  PLUGIN_MANUFACTURER_CODE Velt
  PLUGIN_CODE Vbq1
  FORMATS VST3
  VST3_CATEGORIES Fx
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(Brasquet
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(Brasquet
  PRIVATE
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    juce::juce_recommended_config_flags)

# Our own code builds with warnings on; JUCE's module sources keep their own flags.
set(BRASQUET_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter)

# JUCE's VST3 wrapper as the module compiles it, with the patches in patches/juce/.
include(${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake)
