/*
 * Looks up compiled-in cursor pictures by name; the first match wins.
 */
#include "shell/Cursors.h"

const tagCURSORRES* FindCursorResource(std::string_view name) {
  for (int i = 0; i < CursorResourceCount; ++i)
    if (name == CursorResources[i].Name) return &CursorResources[i];
  return nullptr;
}
