#include "ui/EditorLayout.h"

namespace VeltrinUI
{
EditorLayout calculateEditorLayout (int width, int height)
{
    juce::ignoreUnused (width, height);
    return {}; // placeholder until the layout lands
}
}
